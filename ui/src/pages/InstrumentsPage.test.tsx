// Order and timing of the instrument search, which a real window cannot
// provoke reliably: fake timers and a scripted invoke.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

interface Call {
  cmd: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}
const calls: Call[] = [];

vi.mock("../api/invoke", () => ({
  invoke: (cmd: string, args: Record<string, unknown> = {}) =>
    new Promise((resolve, reject) => calls.push({ cmd, args, resolve, reject })),
}));

import { i18n } from "../i18n";
import { InstrumentsPage } from "./InstrumentsPage";

const searches = () => calls.filter((call) => call.cmd === "search_instruments");

function instrument(id: number, code: string) {
  return {
    id, code, name: `Name ${code}`, market_code: "JP", market_name: null, sector_code: null,
    sector_name: null, instrument_type: "Stock", listed_at: null, delisted_at: null, is_active: true,
  };
}

async function answer(call: Call, value: unknown) {
  await act(async () => call.resolve(value));
}

beforeEach(() => {
  calls.length = 0;
  vi.useFakeTimers();
  void i18n.changeLanguage("en");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("the instrument search", () => {
  it("searches the empty query on opening, then once 300 ms after the last key", async () => {
    render(<InstrumentsPage />);
    expect(searches()).toHaveLength(0);
    await act(async () => vi.advanceTimersByTime(300));
    expect(searches().map((c) => c.args)).toEqual([{ query: "", marketCode: null, sectorCode: null }]);

    const box = screen.getByLabelText(/./, { selector: "#instruments-search" });
    for (const typed of ["7", "72", "720", "7203"]) {
      fireEvent.change(box, { target: { value: typed } });
      await act(async () => vi.advanceTimersByTime(120));
    }
    expect(searches()).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(179));
    expect(searches()).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    expect(searches().map((c) => c.args.query)).toEqual(["", "7203"]);
  });

  it("sends the query untrimmed and a chosen market, leaving the empty sector out", async () => {
    render(<InstrumentsPage />);
    fireEvent.change(screen.getByLabelText(/./, { selector: "#instruments-search" }), { target: { value: " 72 " } });
    fireEvent.change(screen.getByLabelText(/./, { selector: "#instruments-market" }), { target: { value: "US" } });
    await act(async () => vi.advanceTimersByTime(300));
    expect(searches().map((c) => c.args)).toEqual([{ query: " 72 ", marketCode: "US", sectorCode: null }]);
  });

  it("drops an older answer that arrives after a newer one", async () => {
    render(<InstrumentsPage />);
    await act(async () => vi.advanceTimersByTime(300));
    fireEvent.change(screen.getByLabelText(/./, { selector: "#instruments-search" }), { target: { value: "72" } });
    await act(async () => vi.advanceTimersByTime(300));
    const [older, newer] = searches();

    await answer(newer, [instrument(2, "7203")]);
    expect(screen.getByText("7203")).toBeTruthy();
    await answer(older, [instrument(1, "1301"), instrument(2, "7203")]);
    expect(screen.queryByText("1301")).toBeNull();
    expect(screen.getByText("7203")).toBeTruthy();
    // Summaries are asked for the shown list only.
    expect(calls.filter((c) => c.cmd === "get_price_summary").map((c) => c.args)).toEqual([{ instrumentId: 2 }]);
  });

  it("keeps showing the search text until the latest search answers", async () => {
    render(<InstrumentsPage />);
    await act(async () => vi.advanceTimersByTime(300));
    fireEvent.change(screen.getByLabelText(/./, { selector: "#instruments-search" }), { target: { value: "9" } });
    await act(async () => vi.advanceTimersByTime(300));
    const [older, newer] = searches();
    await answer(older, [instrument(1, "1301")]);
    expect(document.querySelector(".instruments-searching")).not.toBeNull();
    await answer(newer, []);
    expect(document.querySelector(".instruments-searching")).toBeNull();
    expect(document.querySelector(".instruments-table .empty-row")).not.toBeNull();
  });
});

describe("editing an instrument", () => {
  it("starts an OtherUncategorized one on other and, saved unchanged, sends other", async () => {
    render(<InstrumentsPage />);
    await act(async () => vi.advanceTimersByTime(300));
    await answer(searches()[0], [{ ...instrument(5, "2914"), instrument_type: "OtherUncategorized", market_name: "  " }]);
    fireEvent.click(screen.getByText("Edit"));
    expect((document.querySelector(".inline-edit-type") as HTMLSelectElement).value).toBe("other");
    fireEvent.click(screen.getByText("Save"));
    const update = calls.find((c) => c.cmd === "update_instrument")!;
    expect(update.args).toEqual({ request: { id: 5, code: "2914", name: "Name 2914", instrument_type: "other", market_name: null } });
    await answer(update, { ...instrument(5, "2914"), name: "Japan Tobacco", instrument_type: "OtherUncategorized" });
    expect(document.querySelector(".inline-edit")).toBeNull();
    expect(screen.getByText("Japan Tobacco")).toBeTruthy();
    expect(document.querySelector(".toast-success")).not.toBeNull();
    expect(searches()).toHaveLength(1);
  });
});
