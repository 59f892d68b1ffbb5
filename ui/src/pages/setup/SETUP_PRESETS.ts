// Starting points offered above the strategy slots. Each preset names a lot
// size as well, which is deliberately not applied: the lot size follows the
// chosen instrument's market.
import type { SizingType, StrategyParams } from "../../lib/strategies";

export interface SetupPreset {
  key: "conservative" | "standard" | "aggressive";
  labelKey: string;
  strategies: readonly StrategyParams[];
  sizingType: SizingType;
  takeProfitPct: string;
  stopLossPct: string;
  allowShort: boolean;
  lotSize: string;
}

export const SETUP_PRESETS: readonly SetupPreset[] = [
  {
    key: "conservative",
    labelKey: "backtest.presetConservative",
    strategies: [{ type: "MovingAverageCross", short_period: 25, long_period: 75 }],
    sizingType: "AllIn",
    takeProfitPct: "3",
    stopLossPct: "2",
    allowShort: false,
    lotSize: "100",
  },
  {
    key: "standard",
    labelKey: "backtest.presetStandard",
    strategies: [{ type: "MovingAverageCross", short_period: 5, long_period: 25 }],
    sizingType: "AllIn",
    takeProfitPct: "",
    stopLossPct: "",
    allowShort: false,
    lotSize: "100",
  },
  {
    key: "aggressive",
    labelKey: "backtest.presetAggressive",
    strategies: [{ type: "RsiReversal", period: 14, oversold: "30", overbought: "70" }],
    sizingType: "AllIn",
    takeProfitPct: "10",
    stopLossPct: "",
    allowShort: true,
    lotSize: "100",
  },
];
