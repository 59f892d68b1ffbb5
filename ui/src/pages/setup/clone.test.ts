import { describe, expect, it } from "vitest";
import { buildRunRequest } from "./buildRunRequest";
import { cloneDifferences, cloneFormFields } from "./clone";
import { initialSetupForm, type SetupForm } from "./form";
import type { BacktestRow, Instrument } from "./types";

const row = (changes: Partial<BacktestRow> = {}): BacktestRow => ({
  id: 3,
  name: "old run",
  instrument_id: 7,
  status: "Completed",
  from_date: "2020-01-06",
  to_date: "2023-12-29",
  strategy_type: "Combined",
  params_json:
    '{"strategies":[{"type":"RsiReversal","period":14,"oversold":"30","overbought":"70"},{"type":"Macd","fast_period":12,"slow_period":26,"signal_period":9}],"combining_mode":"Unanimous"}',
  initial_cash: "5000000",
  commission_json: '{"rate":"0.002","minimum":"100"}',
  slippage_json: '{"rate":"0.0005"}',
  engine_version: "1.0.0",
  lot_size: 100,
  order_validity_days: 0,
  tags: "",
  memo: "",
  is_favorite: false,
  adjustment_method: "none",
  created_at: "2024-05-01T09:30:00",
  completed_at: null,
  position_sizing_json: '{"sizing_type":"FixedShares","fixed_shares":300,"fixed_amount":null}',
  take_profit_pct: "0.07",
  stop_loss_pct: "0.03",
  order_type_json: '{"type":"Limit","offset_pct":"0.005"}',
  allow_short: true,
  ...changes,
});

const instrument: Instrument = {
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

const cloned = (source: BacktestRow): SetupForm => ({ ...initialSetupForm(), ...cloneFormFields(source) });

describe("cloneFormFields", () => {
  it("takes over every setting of the run but its instrument and name", () => {
    expect(cloneFormFields(row())).toEqual({
      fromDate: "2020-01-06",
      toDate: "2023-12-29",
      initialCash: "5000000",
      strategies: [
        { type: "RsiReversal", period: 14, oversold: "30", overbought: "70" },
        { type: "Macd", fast_period: 12, slow_period: 26, signal_period: 9 },
      ],
      combiningMode: "Unanimous",
      commissionRate: "0.002",
      commissionMinimum: "100",
      slippageRate: "0.0005",
      lotSize: "100",
      orderValidityDays: "0",
      sizingType: "FixedShares",
      fixedShares: "300",
      allowShort: true,
      takeProfitPct: "7",
      stopLossPct: "3",
      orderType: "Limit",
      offsetPct: "0.5",
    });
  });

  it("a limit offset of 0.005 shows 0.5 and goes out unchanged as 0.005; take-profit 0.07 as 0.07", () => {
    const request = buildRunRequest(cloned(row()), instrument)!;
    expect(request.order_type).toEqual({ type: "Limit", offset_pct: "0.005" });
    expect(request.take_profit_pct).toBe("0.07");
    expect(request.stop_loss_pct).toBe("0.03");
    expect(request.order_validity_days).toBe(0);
  });

  it.each([
    ["a single stored strategy object of a known type", { strategy_type: "Macd", params_json: '{"type":"Macd","fast_period":8,"slow_period":17,"signal_period":9}' }, [{ type: "Macd", fast_period: 8, slow_period: 17, signal_period: 9 }], undefined],
    ["params that are not JSON: the type's defaults", { strategy_type: "RsiReversal", params_json: "rsi" }, [{ type: "RsiReversal", period: 14, oversold: "30", overbought: "70" }], undefined],
    ["a snake-case type names the same kind", { strategy_type: "donchian_breakout", params_json: "?" }, [{ type: "DonchianBreakout", period: 20 }], undefined],
    ["an unknown kind in the list leaves the strategies", { params_json: '{"strategies":[{"type":"Ichimoku"}],"combining_mode":"Any"}' }, undefined, undefined],
    ["a list with an unknown mode keeps the form's mode", { params_json: '{"strategies":[{"type":"BuyAndHold"}],"combining_mode":"All"}' }, [{ type: "BuyAndHold" }], undefined],
    ["a list and a mode", { params_json: '{"strategies":[{"type":"BuyAndHold"}],"combining_mode":"Any"}' }, [{ type: "BuyAndHold" }], "Any"],
    ["not JSON with an unknown type leaves the strategies", { strategy_type: "Combined", params_json: "x" }, undefined, undefined],
  ] as [string, Partial<BacktestRow>, unknown, unknown][])("%s", (_name, changes, strategies, mode) => {
    const fields = cloneFormFields(row(changes));
    expect(fields.strategies).toEqual(strategies);
    expect(fields.combiningMode).toEqual(mode);
  });

  it("leaves what the row does not hold", () => {
    const fields = cloneFormFields(
      row({
        commission_json: '{"rate":"","minimum":"0"}',
        slippage_json: "not json",
        lot_size: null,
        order_validity_days: null,
        take_profit_pct: null,
        stop_loss_pct: null,
        order_type_json: null,
        position_sizing_json: "?",
      }),
    );
    expect(fields.commissionRate).toBeUndefined();
    expect(fields.commissionMinimum).toBe("0");
    expect(fields.slippageRate).toBeUndefined();
    expect(fields.lotSize).toBeUndefined();
    expect(fields.orderValidityDays).toBeUndefined();
    expect(fields.takeProfitPct).toBeUndefined();
    expect(fields.stopLossPct).toBeUndefined();
    expect(fields.orderType).toBe("Market");
    expect(fields.offsetPct).toBeUndefined();
    expect(fields.sizingType).toBe("AllIn");
  });

  it("a fixed amount is taken with its text", () => {
    const fields = cloneFormFields(row({ position_sizing_json: '{"sizing_type":"FixedAmount","fixed_shares":null,"fixed_amount":"250000"}' }));
    expect(fields.sizingType).toBe("FixedAmount");
    expect(fields.fixedAmount).toBe("250000");
    expect(fields.fixedShares).toBeUndefined();
  });
});

describe("cloneDifferences", () => {
  it("an unchanged clone differs in nothing, initial cash 5000000 included", () => {
    expect(cloneDifferences(row(), cloned(row()))).toEqual([]);
  });

  it("lists changes in panel order, the strategies by kind", () => {
    const form = { ...cloned(row()), fromDate: "2019-01-04", toDate: "2024-12-30", lotSize: "1", strategies: [{ type: "BuyAndHold" as const }], slippageRate: "0.001", initialCash: "1000" };
    expect(cloneDifferences(row(), form)).toEqual([
      { labelKey: "backtest.cloneDiffFromDate", from: "2020-01-06", to: "2019-01-04" },
      { labelKey: "backtest.cloneDiffToDate", from: "2023-12-29", to: "2024-12-30" },
      { labelKey: "backtest.cloneDiffInitialCash", from: "5000000", to: "1000" },
      { labelKey: "backtest.cloneDiffStrategy", from: "Combined", to: "BuyAndHold" },
      { labelKey: "backtest.cloneDiffSlippageRate", from: "0.0005", to: "0.001" },
      { labelKey: "backtest.cloneDiffLotSize", from: "100", to: "1" },
    ]);
  });

  it("a changed parameter is a change of strategy; an empty stored rate is no line", () => {
    const source = row({ commission_json: '{"rate":"","minimum":"0"}' });
    const form = cloned(source);
    form.strategies = [{ type: "RsiReversal", period: 10, oversold: "30", overbought: "70" }, form.strategies[1]];
    form.commissionRate = "0.01";
    expect(cloneDifferences(source, form).map((d) => d.labelKey)).toEqual(["backtest.cloneDiffStrategy"]);
  });

  it("params that are not JSON always differ", () => {
    const source = row({ strategy_type: "Macd", params_json: "old" });
    expect(cloneDifferences(source, cloned(source)).map((d) => d.labelKey)).toEqual(["backtest.cloneDiffStrategy"]);
  });
});
