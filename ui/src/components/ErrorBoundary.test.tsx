import { render } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import { switchLanguage } from "../i18n";
import { ErrorBoundary } from "./ErrorBoundary";
import { Spinner } from "./Spinner";

function Broken(): never {
  throw new Error("render failed");
}

describe("ErrorBoundary", () => {
  it("replaces the view with the reload prompt when rendering fails", () => {
    switchLanguage("en");
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    const { container } = render(
      <ErrorBoundary>
        <p>before</p>
        <Broken />
      </ErrorBoundary>,
    );
    quiet.mockRestore();
    const fallback = container.querySelector(".error-boundary-fallback")!;
    expect(container.textContent).not.toContain("before");
    expect(fallback.querySelector("h1")!.textContent).toBe("An unexpected error occurred");
    expect(fallback.querySelector("p")!.textContent).toBe(
      "The application encountered a problem. Please reload the window.",
    );
    expect(fallback.querySelector("button")!.textContent).toBe("Reload");
  });
});

describe("Spinner", () => {
  it("is a labelled status of the given size, 24 px by default", () => {
    switchLanguage("ja");
    const { container } = render(
      <>
        <Spinner />
        <Spinner size={16} />
      </>,
    );
    const [plain, small] = container.querySelectorAll(".spinner");
    expect(plain.getAttribute("role")).toBe("status");
    expect(plain.getAttribute("aria-label")).toBe("読み込み中...");
    expect((plain as HTMLElement).style.width).toBe("24px");
    expect((small as HTMLElement).style.height).toBe("16px");
  });
});
