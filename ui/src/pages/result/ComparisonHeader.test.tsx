// The comparison header picks the newest completed earlier run of the same
// instrument and drops answers that arrive after the page moved on.

import { act, render, screen } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { commandApi } from "../../api/commandApi";
import { i18n } from "../../i18n";
import { ComparisonHeader, comparisonCandidates } from "./ComparisonHeader";
import type { Backtest, BacktestDetail } from "./types";

vi.mock("../../api/commandApi", () => ({
  commandApi: { listBacktests: vi.fn(), getBacktestDetail: vi.fn() },
}));
const api = vi.mocked(commandApi);

beforeAll(() => i18n.changeLanguage("en"));

function row(id: number, fields: Partial<Backtest> = {}): Backtest {
  return {
    id,
    name: `Run ${id}`,
    instrument_id: 1,
    status: "Completed",
    strategy_type: "BuyAndHold",
    params_json: '{"strategies":[{"type":"BuyAndHold"}],"combining_mode":"Any"}',
    created_at: `2024-01-0${id}T00:00:00`,
    ...fields,
  } as Backtest;
}

function detail(backtest: Backtest, totalReturn: string): BacktestDetail {
  return {
    backtest,
    result: {
      total_return: totalReturn,
      cagr: "0.1",
      max_drawdown: "-0.1",
      sharpe_ratio: "1",
    },
    market_code: "JP",
  } as unknown as BacktestDetail;
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((res) => (resolve = res));
  return { promise, resolve };
}

beforeEach(() => vi.clearAllMocks());

describe("comparisonCandidates", () => {
  it("keeps completed runs of the instrument but the current one, newest first", () => {
    const rows = [
      row(1),
      row(2, { status: "Failed" }),
      row(3, { instrument_id: 2 }),
      row(4),
      row(5),
    ];
    expect(comparisonCandidates(rows, { id: 5, instrument_id: 1 }).map((r) => r.id)).toEqual([4, 1]);
  });
});

describe("ComparisonHeader", () => {
  it("selects the newest candidate as the previous run and shows the difference in points", async () => {
    api.listBacktests.mockResolvedValue([row(1), row(2), row(3)] as never);
    api.getBacktestDetail.mockResolvedValue(detail(row(2), "0.10") as never);
    render(<ComparisonHeader detail={detail(row(3), "0.1123")} />);
    const select = (await screen.findByRole("combobox")) as HTMLSelectElement;
    expect(select.value).toBe("2");
    expect(select.options[1].textContent).toBe("Previous (Run 2 (Buy & Hold))");
    // The previous run's detail is fetched by an effect after the list shows,
    // so the call is checked once its difference is on screen.
    expect((await screen.findAllByText(/^Diff: /))[0].textContent).toBe("Diff: +1.23pp");
    expect(api.getBacktestDetail).toHaveBeenCalledWith(2);
  });

  it("drops a list that answers after the page moved to another run", async () => {
    const first = deferred<Backtest[]>();
    const second = deferred<Backtest[]>();
    api.listBacktests.mockReturnValueOnce(first.promise as never).mockReturnValueOnce(second.promise as never);
    api.getBacktestDetail.mockReturnValue(new Promise(() => undefined) as never);
    const { rerender } = render(<ComparisonHeader detail={detail(row(3), "0.1")} />);
    rerender(<ComparisonHeader detail={detail(row(9, { instrument_id: 7 }), "0.1")} />);
    await act(async () => second.resolve([row(9, { instrument_id: 7 })]));
    await act(async () => first.resolve([row(1), row(2), row(3)]));
    expect(screen.queryByRole("combobox")).toBeNull();
    expect(api.getBacktestDetail).not.toHaveBeenCalled();
  });
});
