// Price files and runs for the result, history and compare tests and the
// render benchmark: twenty years of weekday prices (5,000 bars) in the
// formats of a Japanese broker (Shift_JIS, SBI HYPER SBI 2) and of Yahoo
// Finance (US), and the run requests made on them through kovalo-console.
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { ROOT } from "./harness.mjs";

export const BARS = 5000;
export const FIRST_DATE = "2005-01-03";

function* weekdays(start, count) {
  const day = new Date(`${start}T00:00:00Z`);
  for (let n = 0; n < count; day.setUTCDate(day.getUTCDate() + 1)) {
    const weekday = day.getUTCDay();
    if (weekday === 0 || weekday === 6) continue;
    n++;
    yield day.toISOString().slice(0, 10);
  }
}

// A seeded random walk with slow swings, so that moving averages cross a
// few hundred times in twenty years.
function priceRows(count, startPrice, seed) {
  let state = seed;
  const random = () => (state = (state * 1103515245 + 12345) % 2147483648) / 2147483648;
  let close = startPrice;
  let i = 0;
  const rows = [];
  for (const date of weekdays(FIRST_DATE, count)) {
    const open = close;
    close = Math.max(1, close * (1 + Math.sin(i++ / 150) * 0.004 + (random() - 0.5) * 0.03));
    const high = Math.max(open, close) * (1 + random() * 0.01);
    const low = Math.min(open, close) * (1 - random() * 0.01);
    rows.push({ date, open, high, low, close, volume: Math.floor(1e6 + random() * 1e6) });
  }
  return rows;
}

// Writes jp.csv and us.csv into `folder`; answers their paths and last dates.
export function writePriceFiles(folder, bars = BARS) {
  const sample = readFileSync(path.join(ROOT, "tests/data/import/sbi_hyper_sbi2.csv"));
  const header = sample.subarray(0, sample.indexOf(10) + 1);
  const jpRows = priceRows(bars, 2500, 7);
  const jp = jpRows
    .map((r) => {
      const [o, h, l, c] = [r.open, r.high, r.low, r.close].map((v) => v.toFixed(1));
      return `${r.date.replaceAll("-", "/")},${o},${h},${l},${c},+0.0,+0.00%,${c},1000,${r.volume}`;
    })
    .join("\n");
  const usRows = priceRows(bars, 100, 11);
  const us = usRows
    .map((r) => {
      const [o, h, l, c] = [r.open, r.high, r.low, r.close].map((v) => v.toFixed(4));
      return `${r.date},${o},${h},${l},${c},${c},${r.volume}`;
    })
    .join("\n");
  const jpPath = path.join(folder, "jp.csv");
  const usPath = path.join(folder, "us.csv");
  writeFileSync(jpPath, Buffer.concat([header, Buffer.from(`${jp}\n`)]));
  writeFileSync(usPath, `Date,Open,High,Low,Close,Adj Close,Volume\n${us}\n`);
  return { jpPath, usPath, lastDate: jpRows.at(-1).date };
}

export function importCommand(filePath, code, name) {
  return { cmd: "import_csv_file", args: { fileBytes: { $file: filePath }, instrumentCode: code, instrumentName: name } };
}

// A run request with the page's defaults, changed by `fields`.
export function runCommand(fields) {
  return {
    cmd: "run_backtest",
    args: {
      request: {
        name: "run",
        instrument_id: 1,
        from_date: FIRST_DATE,
        to_date: "2024-12-31",
        strategy_composition: {
          strategies: [{ type: "MovingAverageCross", short_period: 3, long_period: 10 }],
          combining_mode: "Any",
        },
        initial_cash: "10000000",
        position_sizing: { sizing_type: "AllIn", fixed_shares: null, fixed_amount: null },
        commission: { rate: "0.001", minimum: "0" },
        slippage: { rate: "0.0005" },
        allow_short: true,
        take_profit_pct: null,
        stop_loss_pct: null,
        order_type: { type: "Market" },
        lot_size: 100,
        order_validity_days: 1,
        benchmark_instrument_id: null,
        ...fields,
      },
    },
  };
}
