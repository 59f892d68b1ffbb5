import { act, fireEvent, render, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ToastContainer } from "../components/ToastContainer";
import { useToasts } from "./useToasts";

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date("2026-01-05T09:00:00Z"));
});

afterEach(() => {
  vi.useRealTimers();
});

describe("useToasts", () => {
  it("removes a toast after 3000 ms", () => {
    const { result } = renderHook(() => useToasts());
    act(() => result.current.addToast("保存しました", "success"));
    expect(result.current.toasts).toHaveLength(1);
    act(() => vi.advanceTimersByTime(2999));
    expect(result.current.toasts).toHaveLength(1);
    act(() => vi.advanceTimersByTime(1));
    expect(result.current.toasts).toHaveLength(0);
  });

  it("keeps two toasts of the same millisecond apart: closing one leaves the other", () => {
    const { result } = renderHook(() => useToasts());
    act(() => {
      result.current.addToast("first", "info");
      result.current.addToast("second", "error");
    });
    const [first, second] = result.current.toasts;
    expect(first.id).not.toBe(second.id);
    act(() => result.current.dismissToast(first.id));
    expect(result.current.toasts.map((toast) => toast.message)).toEqual(["second"]);
    act(() => vi.advanceTimersByTime(3000));
    expect(result.current.toasts).toEqual([]);
  });

  it("clears every pending timer when the page goes away", () => {
    const { result, unmount } = renderHook(() => useToasts());
    act(() => {
      result.current.addToast("a", "info");
      result.current.addToast("b", "info");
    });
    expect(vi.getTimerCount()).toBe(2);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("renders each toast as an alert of its type with a close button", () => {
    const onDismiss = vi.fn();
    const { container } = render(
      <ToastContainer
        toasts={[
          { id: 1, message: "<b>x</b>", type: "error" },
          { id: 2, message: "ok", type: "success" },
        ]}
        onDismiss={onDismiss}
      />,
    );
    const toasts = container.querySelectorAll(".toast");
    expect([...toasts].map((toast) => toast.className)).toEqual(["toast toast-error", "toast toast-success"]);
    expect(toasts[0].getAttribute("role")).toBe("alert");
    // Shown as text, never as markup.
    expect(toasts[0].querySelector("b")).toBeNull();
    expect(toasts[0].textContent).toContain("<b>x</b>");
    fireEvent.click(toasts[1].querySelector("button")!);
    expect(onDismiss).toHaveBeenCalledWith(2);
  });
});
