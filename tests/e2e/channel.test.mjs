// The command channel end to end: byte arrays in every form (numbers,
// $base64, and the chunked upload the page uses for large files), and a
// background run started from the page delivering its one event there.
import assert from "node:assert/strict";
import { readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before } from "node:test";

import { appTest, newDataFolders, prepareData, startApp, waitFor } from "./harness.mjs";

// A year of weekday prices in Yahoo Finance's US format, swinging enough for
// a moving-average cross to trade.
function yahooCsv({ rows = 300, from = Date.UTC(2023, 0, 2) } = {}) {
  const lines = ["Date,Open,High,Low,Close,Adj Close,Volume"];
  const day = new Date(from);
  for (let i = 0; lines.length <= rows; i++, day.setUTCDate(day.getUTCDate() + 1)) {
    if (day.getUTCDay() === 0 || day.getUTCDay() === 6) continue;
    const close = (150 + 20 * Math.sin(lines.length / 9)).toFixed(2);
    lines.push(`${day.toISOString().slice(0, 10)},${close},${(+close + 2).toFixed(2)},${(+close - 2).toFixed(2)},${close},${close},1000000`);
  }
  return lines.join("\n") + "\n";
}

let app;
let instrumentId;
let largeCsv;
before(async () => {
  const folders = await newDataFolders();
  const csv = path.join(folders.root, "prices.csv");
  await writeFile(csv, yahooCsv());
  // Over 12 MiB: several chunks from the page, their boundaries inside rows.
  largeCsv = { file: path.join(folders.root, "large.csv"), rows: 250000 };
  await writeFile(largeCsv.file, yahooCsv({ rows: largeCsv.rows, from: Date.UTC(1000, 0, 1) }));
  const [imported] = await prepareData(folders, [
    { cmd: "import_csv_file", args: { fileBytes: { $file: csv }, instrumentCode: "AAPL", marketName: "NASDAQ" } },
    { cmd: "complete_onboarding", args: {} },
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

appTest("a file of several chunks imported through the page arrives whole", () => app, async () => {
  const bytes = await readFile(largeCsv.file);
  assert.ok(bytes.length > 12 * 1024 * 1024, `${bytes.length} bytes`);
  const lines = bytes.toString("latin1").trimEnd().split("\n");
  await app.goto("#/import");
  await app.find("#import-code");
  await app.upload("#import-file-input", largeCsv.file);
  await app.type("#import-code", "BIG");
  await app.waitForScript("return !document.querySelector('#import-run').disabled");
  await app.click("#import-run");
  await waitFor(() => app.execute("return !!document.querySelector('.toast-success')"), {
    timeout: 120000,
    message: "the import to finish",
  });
  const instruments = await app.invoke("search_instruments", { query: "BIG" });
  const big = instruments.find((i) => i.code === "BIG");
  assert.ok(big, JSON.stringify(instruments));
  // Every row arrived: a byte lost, doubled or shifted at a chunk boundary
  // breaks a row there.
  const summary = await app.invoke("get_price_summary", { instrumentId: big.id });
  assert.equal(summary.price_count, largeCsv.rows);
  assert.equal(summary.earliest_date, lines[1].slice(0, 10));
  assert.equal(summary.latest_date, lines.at(-1).slice(0, 10));
});

appTest("an upload is used once, by id, and a forged or stale id is refused", () => app, async () => {
  const text = Buffer.from("Date,Open,High,Low,Close,Adj Close,Volume\n" + "2024-01-02,1,2,0.5,1.5,1.5,100\n".repeat(3));
  const refused = (id) => ({ err: `invalid args \`fileBytes\` for command \`preview_csv_file\`: unknown or already used upload "${id}"` });
  const begin = await app.invokeRaw("plugin:__upload|begin", { size: text.length });
  const id = begin.ok;
  assert.equal(typeof id, "string", JSON.stringify(begin));
  // In two chunks, the first a multiple of three bytes.
  for (const [start, end] of [[0, 42], [42, text.length]]) {
    const r = await app.invokeRaw("plugin:__upload|append", { upload: id, offset: start, chunk: text.subarray(start, end).toString("base64") });
    assert.deepEqual(r, { ok: null });
  }
  const viaUpload = await app.invoke("preview_csv_file", { fileBytes: { $upload: id }, previewRows: 5 });
  const viaBase64 = await app.invoke("preview_csv_file", { fileBytes: { $base64: text.toString("base64") }, previewRows: 5 });
  assert.deepEqual(viaUpload, viaBase64);
  assert.deepEqual(await app.invokeRaw("preview_csv_file", { fileBytes: { $upload: id } }), refused(id));
  assert.deepEqual(await app.invokeRaw("preview_csv_file", { fileBytes: { $upload: "999999" } }), refused("999999"));
  // Without the invoke key nothing is begun.
  assert.deepEqual(await app.invokeRaw("plugin:__upload|begin", { size: 3 }, { key: "0".repeat(32) }), {
    err: "The call carries no valid invoke key",
  });
  // Over the limit.
  const over = await app.invokeRaw("plugin:__upload|begin", { size: 200 * 1024 * 1024 });
  assert.match(over.err, /^an upload of 209715200 bytes is over the limit of \d+ bytes$/);
  // A reload leaves nothing pending: the id of the page before is unknown.
  const stale = (await app.invokeRaw("plugin:__upload|begin", { size: 3 })).ok;
  await app.execute("location.reload()");
  await app.waitForScript("return document.readyState === 'complete' && !!window.__KOVALO_INVOKE_KEY__");
  assert.deepEqual(await app.invokeRaw("plugin:__upload|append", { upload: stale, offset: 0, chunk: "YWJj" }), {
    err: `unknown or already used upload "${stale}"`,
  });
});
