import { describe, expect, it } from "vitest";
import { chartPoints } from "./chartData";
import { buildEquityCsv, buildTradesCsv, equityCsvFileName, escapeCsvField, tradesCsvFileName } from "./csv";
import type { BacktestTrade } from "./types";

// The English texts of the header ids; any other id reads as itself.
const EN: Record<string, string> = {
  "backtest.csvHeaderNo": "No",
  "backtest.csvHeaderDirection": "Direction",
  "backtest.csvHeaderEntryDate": "Entry Date",
  "backtest.csvHeaderExitDate": "Exit Date",
  "backtest.csvHeaderEntryPrice": "Entry Price",
  "backtest.csvHeaderExitPrice": "Exit Price",
  "backtest.csvHeaderQuantity": "Quantity",
  "backtest.csvHeaderPnl": "P&L",
  "trade.directionLong": "Long",
  "trade.directionShort": "Short",
  "chart.csvHeaderDate": "Date",
  "chart.csvHeaderEquity": "Equity",
};
const t = (id: string) => EN[id] ?? id;

function trade(overrides: Partial<BacktestTrade>): BacktestTrade {
  return {
    id: 1,
    entry_date: "2024-01-04",
    exit_date: "2024-02-01",
    entry_price: "2500.0",
    exit_price: "2650.5",
    quantity: 100,
    net_profit: "14800.00",
    direction: "long",
    legs_json: null,
    ...overrides,
  };
}

describe("escapeCsvField", () => {
  it.each([
    ["plain", "plain"],
    ["", ""],
    ["a,b", '"a,b"'],
    ['say "hi"', '"say ""hi"""'],
    ["two\nlines", '"two\nlines"'],
    ["carriage\rreturn", '"carriage\rreturn"'],
    ["P&L ¥1,000", '"P&L ¥1,000"'],
  ])("%j is written %j", (field, expected) => {
    expect(escapeCsvField(field)).toBe(expected);
  });
});

describe("buildTradesCsv", () => {
  it("writes the mark, the header and one line per trade without a final line break", () => {
    const csv = buildTradesCsv(
      [
        trade({}),
        trade({
          id: 2,
          direction: "short",
          entry_date: "2024-03-01",
          exit_date: null,
          exit_price: null,
          net_profit: null,
          quantity: 5,
        }),
      ],
      t,
    );
    expect(csv).toBe(
      "\uFEFFNo,Direction,Entry Date,Exit Date,Entry Price,Exit Price,Quantity,P&L\n" +
        "1,Long,2024-01-04,2024-02-01,2500.0,2650.5,100,14800.00\n" +
        "2,Short,2024-03-01,,2500.0,,5,",
    );
  });

  it("gives the mark and the header with its line break for a run without trades", () => {
    expect(buildTradesCsv([], t)).toBe(
      "\uFEFFNo,Direction,Entry Date,Exit Date,Entry Price,Exit Price,Quantity,P&L\n",
    );
  });

  it("quotes data fields but never the header texts", () => {
    const quoting = (id: string) => (id === "trade.directionLong" ? 'Long, "held"' : t(id));
    const csv = buildTradesCsv([trade({ entry_date: "2024,01" })], quoting);
    expect(csv.split("\n")[0]).toBe("\uFEFFNo,Direction,Entry Date,Exit Date,Entry Price,Exit Price,Quantity,P&L");
    expect(csv.split("\n")[1]).toBe('1,"Long, ""held""","2024,01",2024-02-01,2500.0,2650.5,100,14800.00');
  });

  it("writes the headers in the UI language", () => {
    const ja = (id: string) => ({ "backtest.csvHeaderNo": "番号", "trade.directionLong": "買い" })[id] ?? t(id);
    expect(buildTradesCsv([trade({})], ja).startsWith("\uFEFF番号,Direction")).toBe(true);
    expect(buildTradesCsv([trade({})], ja).split("\n")[1].startsWith("1,買い,")).toBe(true);
  });
});

describe("buildEquityCsv", () => {
  it("writes each point's date and the shortest text of its value", () => {
    const points = chartPoints({
      equity_curve: ["10000000.00", "10012345.50", "9999999.999"],
      equity_curve_dates: ["2024-01-04", "2024-01-05", "2024-01-09"],
      benchmark_equity_curve: ["1", "2", "3"],
      benchmark_equity_dates: ["2024-01-04", "2024-01-05", "2024-01-09"],
    });
    expect(buildEquityCsv(points, t)).toBe(
      "\uFEFFDate,Equity\n2024-01-04,10000000\n2024-01-05,10012345.5\n2024-01-09,9999999.999",
    );
  });

  it("writes the index in place of a missing date", () => {
    const points = chartPoints({ equity_curve: ["100", "101"], equity_curve_dates: [] });
    expect(buildEquityCsv(points, t)).toBe("\uFEFFDate,Equity\n0,100\n1,101");
  });
});

describe("export file names", () => {
  it("names the trades file by the run and the equity file by today's UTC date", () => {
    expect(tradesCsvFileName(42)).toBe("backtest_trades_42.csv");
    // 23:30 on 31 Dec in UTC-5 is already 1 Jan in UTC.
    expect(equityCsvFileName(new Date("2024-12-31T23:30:00-05:00"))).toBe("equity_curve_2025-01-01.csv");
  });
});
