// Order of answers on the compare page: a quick change of choice must never
// show the earlier run's figures, whichever answer arrives last.

import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { commandApi } from "../api/commandApi";
import { ComparePage } from "./ComparePage";
import type { Backtest, BacktestDetail } from "./result/types";

vi.mock("../api/commandApi", () => ({
  commandApi: { listBacktests: vi.fn(), getBacktestDetail: vi.fn() },
}));
// The canvas chart needs a real window; its data are tested apart.
vi.mock("../components/charts/CompareReturnsChart", () => ({ CompareReturnsChart: () => null }));

function run(id: number, status = "Completed"): Backtest {
  return {
    id,
    name: `Run ${id}`,
    instrument_id: 1,
    status,
    from_date: "2020-01-06",
    to_date: "2020-12-30",
    strategy_type: "BuyAndHold",
    params_json: '{"strategies":[{"type":"BuyAndHold"}],"combining_mode":"Any"}',
    initial_cash: "1000000",
    commission_json: "{}",
    slippage_json: "{}",
    engine_version: "1",
    lot_size: 100,
    order_validity_days: 1,
    tags: "",
    memo: "",
    is_favorite: false,
    adjustment_method: "none",
    created_at: "2024-01-01 00:00:00",
    completed_at: null,
    position_sizing_json: "{}",
    take_profit_pct: null,
    stop_loss_pct: null,
    order_type_json: null,
    allow_short: false,
  };
}

function detail(id: number, totalReturn: string): BacktestDetail {
  return {
    backtest: run(id),
    result: {
      id,
      backtest_id: id,
      total_return: totalReturn,
      cagr: "0.01",
      max_drawdown: "-0.1",
      win_rate: "0.5",
      trade_count: 3,
      sharpe_ratio: "1",
      profit_factor: "1.5",
      avg_profit: "100",
      avg_loss: "-50",
      benchmark_return: null,
      excess_return: null,
    },
    trades: [],
    equity_curve: ["100", "110"],
    equity_curve_dates: ["2020-01-06", "2020-01-07"],
    market_code: "JP",
    adjustment_method: "none",
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const api = vi.mocked(commandApi);

beforeEach(() => {
  api.listBacktests.mockReset();
  api.getBacktestDetail.mockReset();
  api.listBacktests.mockResolvedValue([run(1), run(2), run(3), run(4, "Failed")] as never);
});

async function openPage() {
  render(<ComparePage />);
  const [selectA, selectB] = await screen.findAllByRole("combobox");
  return { selectA, selectB };
}

describe("ComparePage", () => {
  it("offers completed runs only and disables the run chosen on the other side", async () => {
    api.getBacktestDetail.mockReturnValue(new Promise(() => undefined) as never);
    const { selectA, selectB } = await openPage();
    expect(within(selectA).getAllByRole("option").map((o) => o.textContent)).toHaveLength(4);
    fireEvent.change(selectA, { target: { value: "2" } });
    const optionTwo = within(selectB).getAllByRole("option").find((o) => (o as HTMLOptionElement).value === "2");
    expect((optionTwo as HTMLOptionElement).disabled).toBe(true);
  });

  it("drops the answer for a run that is no longer the side's choice", async () => {
    const first = deferred<BacktestDetail>();
    const second = deferred<BacktestDetail>();
    api.getBacktestDetail.mockImplementation(((id: number) =>
      id === 1 ? first.promise : id === 2 ? second.promise : Promise.resolve(detail(3, "0.3"))) as never);
    const { selectA, selectB } = await openPage();

    fireEvent.change(selectB, { target: { value: "3" } });
    fireEvent.change(selectA, { target: { value: "1" } });
    fireEvent.change(selectA, { target: { value: "2" } });
    await act(async () => second.resolve(detail(2, "0.2")));
    await act(async () => first.resolve(detail(1, "0.1")));

    const row = (await screen.findByText("Total Return", { exact: false })).closest("tr")!;
    expect(row.textContent).toContain("+20.00%");
    expect(row.textContent).not.toContain("+10.00%");
    // A minus B: 0.2 - 0.3.
    expect(row.querySelector(".diff-negative")?.textContent).toBe("-10.00%");
  });

  it("shows a failed side as not loaded, with the failure's text", async () => {
    api.getBacktestDetail.mockImplementation(((id: number) =>
      id === 1 ? Promise.reject("Backtest with id 1 not found") : Promise.resolve(detail(3, "0.3"))) as never);
    const { selectA, selectB } = await openPage();
    fireEvent.change(selectB, { target: { value: "3" } });
    fireEvent.change(selectA, { target: { value: "1" } });
    expect(await screen.findByText("Backtest with id 1 not found")).toBeTruthy();
    expect(screen.queryByRole("table")).toBeNull();
  });
});
