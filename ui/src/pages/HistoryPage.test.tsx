// The history's editors as a user types into them: cuts on whole
// characters, a blank rename, Escape, and tags saved in normalised form.

import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { commandApi } from "../api/commandApi";
import { HistoryPage } from "./HistoryPage";
import type { Backtest } from "./result/types";

vi.mock("../api/commandApi", () => ({
  commandApi: {
    listBacktests: vi.fn(),
    searchInstruments: vi.fn(),
    updateBacktestName: vi.fn(),
    updateBacktestTags: vi.fn(),
    updateBacktestMemo: vi.fn(),
    toggleBacktestFavorite: vi.fn(),
    deleteBacktest: vi.fn(),
  },
}));

const api = vi.mocked(commandApi);

const stored: Backtest = {
  id: 5,
  name: "Toyota MA",
  instrument_id: 1,
  status: "Completed",
  from_date: "2020-01-06",
  to_date: "2024-12-30",
  strategy_type: "MovingAverageCross",
  params_json: '{"strategies":[{"type":"MovingAverageCross","short_period":5,"long_period":25}],"combining_mode":"Any"}',
  initial_cash: "10000000",
  commission_json: '{"rate":"0.001","minimum":"0"}',
  slippage_json: '{"rate":"0.001"}',
  engine_version: "1",
  lot_size: 100,
  order_validity_days: 1,
  tags: "",
  memo: "",
  is_favorite: false,
  adjustment_method: "none",
  created_at: "2024-01-01 00:00:00",
  completed_at: null,
  position_sizing_json: '{"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null}',
  take_profit_pct: null,
  stop_loss_pct: null,
  order_type_json: null,
  allow_short: false,
};

beforeEach(() => {
  vi.clearAllMocks();
  api.listBacktests.mockResolvedValue([stored] as never);
  api.searchInstruments.mockResolvedValue([{ id: 1, code: "7203", name: "Toyota", market_code: "JP" }] as never);
  api.updateBacktestName.mockResolvedValue(null);
  api.updateBacktestTags.mockResolvedValue(null);
  api.updateBacktestMemo.mockResolvedValue(null);
});

async function openPage() {
  render(
    <MemoryRouter initialEntries={["/history"]}>
      <Routes>
        <Route path="/history" element={<HistoryPage />} />
        <Route path="/backtest/:id" element={<p>result page</p>} />
      </Routes>
    </MemoryRouter>,
  );
  return screen.findByText("Toyota MA");
}

describe("HistoryPage editors", () => {
  it("cuts a typed name to 100 whole characters and saves it trimmed on Enter", async () => {
    fireEvent.click(await openPage());
    const input = screen.getByDisplayValue("Toyota MA");
    fireEvent.change(input, { target: { value: `  ${"𠮷".repeat(120)}` } });
    // 2 blanks and 98 characters of two UTF-16 units each: no half is kept.
    expect((input as HTMLInputElement).value).toBe(`  ${"𠮷".repeat(98)}`);
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.blur(input);
    expect(api.updateBacktestName).toHaveBeenCalledTimes(1);
    expect(api.updateBacktestName).toHaveBeenCalledWith(5, "𠮷".repeat(98));
    expect(await screen.findByText("𠮷".repeat(98))).toBeTruthy();
  });

  it("saves nothing for a blank name and keeps the old one on Escape", async () => {
    fireEvent.click(await openPage());
    fireEvent.change(screen.getByDisplayValue("Toyota MA"), { target: { value: "   " } });
    fireEvent.blur(document.querySelector(".name-input")!);
    fireEvent.click(await screen.findByText("Toyota MA"));
    fireEvent.change(screen.getByDisplayValue("Toyota MA"), { target: { value: "Other" } });
    fireEvent.keyDown(screen.getByDisplayValue("Other"), { key: "Escape" });
    expect(api.updateBacktestName).not.toHaveBeenCalled();
    expect(screen.getByText("Toyota MA")).toBeTruthy();
  });

  it("saves tags in normalised form and shows them as pills", async () => {
    await openPage();
    fireEvent.click(screen.getByRole("button", { name: /tag/i }));
    const input = document.querySelector(".tag-input") as HTMLInputElement;
    fireEvent.change(input, { target: { value: " a , ,b,c,d,e,f" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(api.updateBacktestTags).toHaveBeenCalledWith(5, "a,b,c,d,e");
    expect((await screen.findAllByText(/^[a-e]$/)).map((pill) => pill.className)).toEqual(Array(5).fill("user-tag"));
  });

  it("holds a memo to 200 characters while it is typed", async () => {
    await openPage();
    fireEvent.click(screen.getByRole("button", { name: /memo/i }));
    const area = document.querySelector(".memo-input") as HTMLTextAreaElement;
    fireEvent.change(area, { target: { value: "m".repeat(250) } });
    expect(area.value).toHaveLength(200);
    fireEvent.blur(area);
    expect(api.updateBacktestMemo).toHaveBeenCalledWith(5, "m".repeat(200));
  });

  it("does not open the result page from the star, but does from the period", async () => {
    api.toggleBacktestFavorite.mockResolvedValue(true);
    await openPage();
    fireEvent.click(screen.getByText("☆"));
    expect(await screen.findByText("★")).toBeTruthy();
    expect(screen.queryByText("result page")).toBeNull();
    fireEvent.click(screen.getByText("2020-01-06 ~ 2024-12-30"));
    expect(await screen.findByText("result page")).toBeTruthy();
  });

  it("opens the result page with Enter on the focused row, not from a control inside it", async () => {
    await openPage();
    const row = document.querySelector("tr.history-row") as HTMLTableRowElement;
    expect(row.tabIndex).toBe(0);
    fireEvent.keyDown(screen.getByRole("button", { name: /tag/i }), { key: "Enter" });
    expect(screen.queryByText("result page")).toBeNull();
    row.focus();
    fireEvent.keyDown(row, { key: "Enter" });
    expect(await screen.findByText("result page")).toBeTruthy();
  });
});
