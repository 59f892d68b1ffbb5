// The command channel end to end: byte arrays in both forms, and a
// background run started from the page delivering its one event there.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before } from "node:test";

import { appTest, newDataFolders, prepareData, startApp } from "./harness.mjs";

// A year of weekday prices in Yahoo Finance's US format, swinging enough for
// a moving-average cross to trade.
function yahooCsv() {
  const lines = ["Date,Open,High,Low,Close,Adj Close,Volume"];
  const day = new Date(Date.UTC(2023, 0, 2));
  for (let i = 0; lines.length <= 300; i++, day.setUTCDate(day.getUTCDate() + 1)) {
    if (day.getUTCDay() === 0 || day.getUTCDay() === 6) continue;
    const close = (150 + 20 * Math.sin(lines.length / 9)).toFixed(2);
    lines.push(`${day.toISOString().slice(0, 10)},${close},${(+close + 2).toFixed(2)},${(+close - 2).toFixed(2)},${close},${close},1000000`);
  }
  return lines.join("\n") + "\n";
}

let app;
let instrumentId;
before(async () => {
  const folders = await newDataFolders();
  const csv = path.join(folders.root, "prices.csv");
  await writeFile(csv, yahooCsv());
  const [imported] = await prepareData(folders, [
    { cmd: "import_csv_file", args: { fileBytes: { $file: csv }, instrumentCode: "AAPL", marketName: "NASDAQ" } },
  ]);
  instrumentId = imported.instrument_id;
  app = await startApp({ folders });
});
after(async () => {
  await app?.quit();
  await app?.folders.remove();
});

appTest("a byte array arrives the same as numbers and as $base64", () => app, async () => {
  const text = "Date,Open,High,Low,Close,Adj Close,Volume\n2024-01-02,1,2,0.5,1.5,1.5,100\n";
  const bytes = [...Buffer.from(text)];
  const asNumbers = await app.invoke("preview_csv_file", { fileBytes: bytes, previewRows: 5 });
  const asBase64 = await app.invoke("preview_csv_file", {
    fileBytes: { $base64: Buffer.from(text).toString("base64") },
    previewRows: 5,
  });
  assert.deepEqual(asBase64, asNumbers);
  const bad = await app.invokeRaw("preview_csv_file", { fileBytes: { $base64: "not base64!" } });
  assert.deepEqual(bad, { err: "invalid args `fileBytes` for command `preview_csv_file`: invalid Base64 text" });
});

appTest("a background run started from the page delivers its one event", () => app, async () => {
  await app.execute(`window.__events = [];
    window.__KOVALO_EVENT__ = (name, payload) => window.__events.push({ name, payload });`);
  const request = {
    name: "MA 5/25",
    instrument_id: instrumentId,
    from_date: "2023-01-01",
    to_date: "2023-12-31",
    strategy_composition: {
      strategies: [{ type: "MovingAverageCross", short_period: 5, long_period: 25 }],
      combining_mode: "Unanimous",
    },
    initial_cash: "1000000",
    position_sizing: { sizing_type: "AllIn", fixed_shares: null, fixed_amount: null },
    commission: { rate: "0.001", minimum: "0" },
    slippage: { rate: "0.001" },
  };
  const id = await app.invoke("start_backtest", { request });
  assert.equal(typeof id, "number");
  const events = await app.waitForScript("return window.__events.length > 0 && window.__events");
  assert.equal(events.length, 1);
  assert.equal(events[0].name, "backtest:complete");
  assert.equal(events[0].payload.backtest_id, id);
  assert.equal(events[0].payload.detail.backtest.status, "Completed");
  // Still exactly one once the run's work is over.
  const detail = await app.invoke("get_backtest_detail", { backtestId: id });
  assert.deepEqual(detail, events[0].payload.detail);
  assert.equal(await app.execute("return window.__events.length"), 1);
});
