import { describe, expect, it } from "vitest";
import { compositionFromBacktest, parseCommission, parseSlippage, requestFromBacktest } from "./request";
import type { Backtest } from "./types";

const stored: Backtest = {
  id: 9,
  name: "Toyota combined",
  instrument_id: 4,
  status: "Completed",
  from_date: "2020-01-06",
  to_date: "2024-12-30",
  strategy_type: "Combined",
  params_json:
    '{"strategies":[{"type":"RsiReversal","period":14,"oversold":"30","overbought":"70"},{"type":"Macd","fast_period":12,"slow_period":26,"signal_period":9}],"combining_mode":"Majority"}',
  initial_cash: "5000000.00",
  commission_json: '{"rate":"0.0005","minimum":"100"}',
  slippage_json: '{"rate":"0.002"}',
  engine_version: "1.0.0",
  lot_size: 100,
  order_validity_days: 0,
  tags: "",
  memo: "",
  is_favorite: false,
  adjustment_method: "split_only",
  created_at: "2024-01-01T00:00:00",
  completed_at: null,
  position_sizing_json: '{"sizing_type":"FixedAmount","fixed_shares":null,"fixed_amount":"1000000"}',
  take_profit_pct: "0.03",
  stop_loss_pct: null,
  order_type_json: '{"type":"Limit","offset_pct":"0.005"}',
  allow_short: true,
};

describe("parseCommission and parseSlippage", () => {
  it.each([
    { name: "stored values", text: '{"rate":"0.002","minimum":"50"}', commission: { rate: "0.002", minimum: "50" } },
    { name: "a missing minimum falls back alone", text: '{"rate":"0.002"}', commission: { rate: "0.002", minimum: "0" } },
    { name: "a number is read as its text", text: '{"rate":0.0007,"minimum":0}', commission: { rate: "0.0007", minimum: "0" } },
    { name: "text that is not JSON falls back whole", text: "oops", commission: { rate: "0.001", minimum: "0" } },
  ])("$name", ({ text, commission }) => {
    expect(parseCommission(text)).toEqual(commission);
  });

  it("reads the slippage rate, with the default when it is missing", () => {
    expect(parseSlippage('{"rate":"0.0005"}')).toEqual({ rate: "0.0005" });
    expect(parseSlippage("{}")).toEqual({ rate: "0.001" });
  });
});

describe("compositionFromBacktest", () => {
  it.each([
    {
      name: "a composition of known kinds is copied with its mode",
      row: { strategy_type: "Combined", params_json: stored.params_json },
      composition: JSON.parse(stored.params_json),
    },
    {
      name: "a composition without a mode combines by Any",
      row: { strategy_type: "BuyAndHold", params_json: '{"strategies":[{"type":"BuyAndHold"}]}' },
      composition: { strategies: [{ type: "BuyAndHold" }], combining_mode: "Any" },
    },
    {
      name: "an unknown kind in it gives the stored kind's defaults",
      row: { strategy_type: "Breakout", params_json: '{"strategies":[{"type":"Astrology"}],"combining_mode":"Any"}' },
      composition: { strategies: [{ type: "Breakout", entry_period: 20, exit_period: 10 }], combining_mode: "Any" },
    },
    {
      name: "nothing readable gives buy-and-hold",
      row: { strategy_type: "Combined", params_json: "not json" },
      composition: { strategies: [{ type: "BuyAndHold" }], combining_mode: "Any" },
    },
  ])("$name", ({ row, composition }) => {
    expect(compositionFromBacktest(row)).toEqual(composition);
  });
});

describe("requestFromBacktest", () => {
  it("gives the stored settings in request order, without a benchmark", () => {
    const request = requestFromBacktest(stored);
    expect(Object.keys(request)).toEqual([
      "name", "instrument_id", "from_date", "to_date", "strategy_composition", "initial_cash",
      "position_sizing", "commission", "slippage", "lot_size", "order_validity_days",
      "take_profit_pct", "order_type", "allow_short",
    ]);
    expect(request).toEqual({
      name: "Toyota combined",
      instrument_id: 4,
      from_date: "2020-01-06",
      to_date: "2024-12-30",
      strategy_composition: JSON.parse(stored.params_json),
      initial_cash: "5000000.00",
      position_sizing: { sizing_type: "FixedAmount", fixed_shares: null, fixed_amount: "1000000" },
      commission: { rate: "0.0005", minimum: "100" },
      slippage: { rate: "0.002" },
      lot_size: 100,
      order_validity_days: 0,
      take_profit_pct: "0.03",
      order_type: { type: "Limit", offset_pct: "0.005" },
      allow_short: true,
    });
  });

  it("sends a market order for a run stored without an order type", () => {
    expect(requestFromBacktest({ ...stored, order_type_json: null }).order_type).toEqual({ type: "Market" });
  });
});
