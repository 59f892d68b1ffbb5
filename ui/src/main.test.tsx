// The start as the page runs it: the file-drop guard and the root lookup.
import { afterEach, describe, expect, it, vi } from "vitest";

vi.mock("./api/invoke", () => ({ invoke: () => new Promise(() => {}), errorText: String }));

afterEach(() => {
  document.body.innerHTML = "";
  vi.resetModules();
});

describe("start", () => {
  it("stops with an error when the root element is missing", async () => {
    await expect(import("./main")).rejects.toThrow("Root element not found");
  });

  it("cancels the default action of a file dragged or dropped anywhere", async () => {
    document.body.innerHTML = '<div id="root"></div>';
    await import("./main");
    for (const type of ["dragover", "drop"]) {
      const event = new Event(type, { cancelable: true, bubbles: true });
      document.body.dispatchEvent(event);
      expect(event.defaultPrevented, type).toBe(true);
    }
  });
});
