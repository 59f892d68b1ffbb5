import { fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { switchLanguage } from "../i18n";
import { resetCalls } from "../test/scriptedInvoke";

vi.mock("../api/invoke", async () => (await import("../test/scriptedInvoke")).scriptedInvokeModule);
const { UpdateDialog } = await import("./UpdateDialog");

beforeEach(() => {
  resetCalls();
  switchLanguage("en");
});

describe("UpdateDialog", () => {
  it("shows the notes as they are, closes only by its buttons", () => {
    const onClose = vi.fn();
    const { container } = render(
      <UpdateDialog update={{ available: true, version: "1.2.0", body: "- faster\n- <b>safer</b>", rid: 1 }} onClose={onClose} />,
    );
    expect(screen.getByText("Version 1.2.0 is available")).toBeTruthy();
    expect(container.querySelector("pre.update-notes")!.textContent).toBe("- faster\n- <b>safer</b>");
    fireEvent.click(container.querySelector(".modal-overlay")!);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.click(screen.getByText("Later"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
