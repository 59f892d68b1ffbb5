import { describe, expect, it } from "vitest";
import { buildRunRequest } from "./buildRunRequest";
import { initialSetupForm, roundedDownShares, withSizingRule, type SetupForm } from "./form";
import type { Instrument } from "./types";

const toyota: Instrument = {
  id: 7,
  code: "7203",
  name: "Toyota",
  market_code: "JP",
  market_name: null,
  sector_code: null,
  sector_name: null,
  instrument_type: "Stock",
  listed_at: null,
  delisted_at: null,
  is_active: true,
};

const form = (changes: Partial<SetupForm> = {}): SetupForm => ({
  ...initialSetupForm(),
  fromDate: "2020-01-06",
  toDate: "2024-12-30",
  ...changes,
});

describe("buildRunRequest", () => {
  it("builds nothing without an instrument", () => {
    expect(buildRunRequest(form(), null)).toBeNull();
  });

  it("writes the keys in the request's declaration order", () => {
    expect(Object.keys(buildRunRequest(form(), toyota)!)).toEqual([
      "name",
      "instrument_id",
      "from_date",
      "to_date",
      "strategy_composition",
      "initial_cash",
      "position_sizing",
      "commission",
      "slippage",
      "allow_short",
      "take_profit_pct",
      "stop_loss_pct",
      "order_type",
      "lot_size",
      "order_validity_days",
      "benchmark_instrument_id",
    ]);
  });

  it("sends the defaults as the back end reads them", () => {
    expect(JSON.stringify(buildRunRequest(form(), toyota))).toBe(
      '{"name":"7203_MovingAverageCross_2020-01-06","instrument_id":7,"from_date":"2020-01-06","to_date":"2024-12-30",' +
        '"strategy_composition":{"strategies":[{"type":"MovingAverageCross","short_period":5,"long_period":25}],"combining_mode":"Majority"},' +
        '"initial_cash":"10000000","position_sizing":{"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null},' +
        '"commission":{"rate":"0.001","minimum":"0"},"slippage":{"rate":"0.001"},"allow_short":false,' +
        '"take_profit_pct":null,"stop_loss_pct":null,"order_type":{"type":"Market"},"lot_size":100,"order_validity_days":1,' +
        '"benchmark_instrument_id":null}',
    );
  });

  it.each([
    ["a blank name is generated from code, kinds and from date", { name: "  ", strategies: [{ type: "MovingAverageCross", short_period: 5, long_period: 25 }, { type: "RsiReversal", period: 14, oversold: "30", overbought: "70" }] }, "name", "7203_MovingAverageCross+RsiReversal_2020-01-06"],
    ["a typed name is trimmed", { name: "  my run " }, "name", "my run"],
    ["take-profit 3 is 0.03", { takeProfitPct: "3" }, "take_profit_pct", "0.03"],
    ["take-profit 1.1 is the quotient's shortest text", { takeProfitPct: "1.1" }, "take_profit_pct", "0.011000000000000001"],
    ["a blank stop-loss is null", { stopLossPct: "" }, "stop_loss_pct", null],
    ["stop-loss 2 is 0.02", { stopLossPct: "2" }, "stop_loss_pct", "0.02"],
    ["a blank lot size is 100", { lotSize: "" }, "lot_size", 100],
    ["a lot size of 0 is 100", { lotSize: "0" }, "lot_size", 100],
    ["lot size 1 stays 1", { lotSize: "1" }, "lot_size", 1],
    ["a blank validity is 1", { orderType: "Limit", offsetPct: "1", orderValidityDays: "" }, "order_validity_days", 1],
    ["validity 0 stays 0", { orderType: "Limit", offsetPct: "1", orderValidityDays: "0" }, "order_validity_days", 0],
    ["a limit offset of 0.5 % is 0.005", { orderType: "Limit", offsetPct: "0.5" }, "order_type", { type: "Limit", offset_pct: "0.005" }],
    ["a stop offset of 2 % is 0.02", { orderType: "Stop", offsetPct: "2" }, "order_type", { type: "Stop", offset_pct: "0.02" }],
    ["a blank offset is 0", { orderType: "Stop", offsetPct: "" }, "order_type", { type: "Stop", offset_pct: "0" }],
    ["fixed shares as a number", { sizingType: "FixedShares", fixedShares: "300" }, "position_sizing", { sizing_type: "FixedShares", fixed_shares: 300, fixed_amount: null }],
    ["fixed amount as its text", { sizingType: "FixedAmount", fixedAmount: "500000.50" }, "position_sizing", { sizing_type: "FixedAmount", fixed_shares: null, fixed_amount: "500000.50" }],
    ["rates as typed, trailing zeros kept", { commissionRate: "0.0010", commissionMinimum: "100" }, "commission", { rate: "0.0010", minimum: "100" }],
    ["the benchmark's id", { benchmarkId: 12 }, "benchmark_instrument_id", 12],
    ["the combining mode with one strategy too", { combiningMode: "Any" }, "strategy_composition", { strategies: [{ type: "MovingAverageCross", short_period: 5, long_period: 25 }], combining_mode: "Any" }],
  ] as [string, Partial<SetupForm>, string, unknown][])("%s", (_name, changes, key, value) => {
    expect((buildRunRequest(form(changes), toyota) as unknown as Record<string, unknown>)[key]).toEqual(value);
  });
});

describe("sizing rules of the form", () => {
  it("a periodic buy turns all-in into fixed amount, and leaves other sizings", () => {
    expect(withSizingRule(form({ strategies: [{ type: "PeriodicBuy", interval_days: 20 }] })).sizingType).toBe("FixedAmount");
    expect(withSizingRule(form({ sizingType: "FixedShares", strategies: [{ type: "PeriodicBuy", interval_days: 20 }] })).sizingType).toBe("FixedShares");
    expect(withSizingRule(form()).sizingType).toBe("AllIn");
  });

  it.each([
    ["250 with lot 100 rounds down to 200", "250", "100", 200],
    ["300 with lot 100 is whole", "300", "100", null],
    ["50 with lot 100 rounds down to 0", "50", "100", 0],
    ["0 shares warn of nothing", "0", "100", null],
    ["a blank lot size counts as 100", "150", "", 100],
    ["lot 1 never rounds", "7", "1", null],
  ])("%s", (_name, shares, lot, expected) => {
    expect(roundedDownShares(shares, lot)).toBe(expected);
  });
});
