import { describe, expect, it } from "vitest";
import { i18n, tDynamic } from "../../i18n";
import { buildResultsText } from "./resultsText";
import type { BacktestDetail } from "./types";

describe("buildResultsText", () => {
  it("fills the summary with fractions as percentages and two-decimal ratios", async () => {
    await i18n.changeLanguage("en");
    const detail = {
      backtest: {
        name: "MA 5/25",
        strategy_type: "MovingAverageCross",
        params_json: '{"strategies":[{"type":"MovingAverageCross","short_period":5,"long_period":25}]}',
        from_date: "2020-01-06",
        to_date: "2024-12-30",
      },
      result: {
        trade_count: 12,
        total_return: "0.1234",
        cagr: "-0.05",
        max_drawdown: "-0.2",
        win_rate: "0.5",
        sharpe_ratio: "1.234",
        profit_factor: "2",
        avg_profit: "12345.5",
        avg_loss: "-2000",
      },
    } as unknown as BacktestDetail;
    const text = buildResultsText(detail, tDynamic);
    expect(text.split("\n")).toEqual([
      "Backtest: MA 5/25",
      "Strategy: Moving Average Cross",
      "Period: 2020-01-06 ~ 2024-12-30",
      "Trade Count: 12",
      "Total Return: 12.34%",
      "CAGR: -5.00%",
      "Max Drawdown: -20.00%",
      "Win Rate: 50.00%",
      "Sharpe Ratio: 1.23",
      "Profit Factor: 2.00",
      `Avg Profit: ${(12345.5).toLocaleString()}`,
      `Avg Loss: ${(-2000).toLocaleString()}`,
    ]);
  });
});
