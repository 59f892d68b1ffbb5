import { beforeAll, describe, expect, it } from "vitest";
import { i18n, tDynamic } from "../../i18n";
import type { Backtest } from "../result/types";
import { settingsTags } from "./historyRows";

beforeAll(() => i18n.changeLanguage("en"));

const base = {
  lot_size: 100,
  order_validity_days: 0,
  position_sizing_json: '{"sizing_type":"AllIn","fixed_shares":null,"fixed_amount":null}',
  initial_cash: "10000000",
  take_profit_pct: null,
  stop_loss_pct: null,
  allow_short: false,
  order_type_json: null,
} as unknown as Backtest;

const texts = (row: Partial<Backtest>, market: string) =>
  settingsTags({ ...base, ...row }, market, tDynamic).map((tag) => (tag.tone ? `${tag.text} (${tag.tone})` : tag.text));

describe("settingsTags", () => {
  it.each([
    { name: "a plain Japanese run", row: {}, market: "JP", tags: ["100 shares", "All in", "¥10,000,000"] },
    {
      name: "a market order carried one day shows the carry-over",
      row: { order_validity_days: 1 },
      market: "JP",
      tags: ["100 shares", "carry 1d", "All in", "¥10,000,000"],
    },
    {
      name: "a US run has no lot tag and its cash in dollars",
      row: { lot_size: 1, position_sizing_json: '{"sizing_type":"FixedShares","fixed_shares":10,"fixed_amount":null}' },
      market: "US",
      tags: ["Fixed 10 shares", "$10,000,000"],
    },
    {
      name: "every setting in order",
      row: {
        take_profit_pct: "0.03",
        stop_loss_pct: "0.02",
        allow_short: true,
        order_type_json: '{"type":"Stop","offset_pct":"0.005"}',
        position_sizing_json: '{"sizing_type":"FixedAmount","fixed_shares":null,"fixed_amount":"1000000"}',
      },
      market: "JP",
      tags: ["100 shares", "Fixed ¥1,000,000", "¥10,000,000", "TP 3% (positive)", "SL 2% (negative)", "Short", "Stop 0.5%"],
    },
  ])("$name", ({ row, market, tags }) => {
    expect(texts(row, market)).toEqual(tags);
  });
});
