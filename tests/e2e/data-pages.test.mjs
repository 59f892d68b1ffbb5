// The data pages in the real window with real files: the import page (file
// picker, drops, size limit, column mapping, diagnosis), the instruments page
// with its corporate actions, and the data-sources page. The price files are
// made here, in the formats the importer knows, in Shift_JIS and UTF-8.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { open, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before, describe } from "node:test";

import { Key, appTest, newDataFolders, startApp, waitFor } from "./harness.mjs";

const ENGLISH = { LANG: "C.UTF-8" };

// --- price files ---------------------------------------------------------------------

// Weekdays from `from`, as Date objects in UTC.
function weekdays(from, count) {
  const days = [];
  for (let d = new Date(`${from}T00:00:00Z`); days.length < count; d.setUTCDate(d.getUTCDate() + 1)) {
    if (d.getUTCDay() !== 0 && d.getUTCDay() !== 6) days.push(new Date(d));
  }
  return days;
}
const iso = (d) => d.toISOString().slice(0, 10);
const slashed = (d) => iso(d).replaceAll("-", "/");

// Prices fall for six days, then rise: a two-over-three average cross buys
// in the middle of January, before a split dated 2024-01-25.
const CLOSES = [110, 108, 106, 104, 102, 100, 102, 104, 106, 108, 110, 112, 114, 116, 118, 120, 122, 124, 126, 128];

// HYPER SBI 2's export: Shift_JIS, CRLF, Japanese header with VWAP.
function sbiText() {
  const rows = weekdays("2024-01-04", CLOSES.length).map((d, i) => {
    const p = CLOSES[i];
    return `${slashed(d)},${p},${p + 2},${p - 2},${p},+0,+0.00%,${p},100,10000`;
  });
  return ["日付,始値,高値,安値,終値,前日比,前日比率,VWAP,約定回数,出来高", ...rows].join("\r\n") + "\r\n";
}
function shiftJis(text) {
  return execFileSync("iconv", ["-f", "UTF-8", "-t", "CP932"], { input: Buffer.from(text, "utf8") });
}

// Yahoo Finance (US): UTF-8, with five weekdays missing after 2024-01-05.
function yahooUsWithGapText() {
  const dates = ["2024-01-02", "2024-01-03", "2024-01-04", "2024-01-05", "2024-01-15", "2024-01-16"];
  const rows = dates.map((d, i) => `${d},${180 + i},${182 + i},${178 + i},${181 + i},${180.5 + i},${5000000 + i}`);
  return ["Date,Open,High,Low,Close,Adj Close,Volume", ...rows].join("\n") + "\n";
}

// Headers that name no known format.
const FOUR_COLUMNS = "when,first,top,bottom\n2024/01/04,1,2,0.5\n2024/01/05,1,2,0.5\n";
const SIX_COLUMNS =
  "when,first,top,bottom,last,amount\n" +
  weekdays("2024-01-04", 5)
    .map((d, i) => `${slashed(d)},${100 + i},${102 + i},${99 + i},${101 + i},${1000 + i}`)
    .join("\n") +
  "\n";

async function writeFixtures(dir) {
  const files = {
    sbi: path.join(dir, "sbi_7203.csv"),
    gap: path.join(dir, "aapl_gap.csv"),
    four: path.join(dir, "four_columns.csv"),
    six: path.join(dir, "six_columns.csv"),
    tooLarge: path.join(dir, "too_large.csv"),
  };
  await writeFile(files.sbi, shiftJis(sbiText()));
  await writeFile(files.gap, yahooUsWithGapText());
  await writeFile(files.four, FOUR_COLUMNS);
  await writeFile(files.six, SIX_COLUMNS);
  // One byte over the limit; sparse, since the page never reads it.
  const handle = await open(files.tooLarge, "w");
  await handle.truncate(100 * 1024 * 1024 + 1);
  await handle.close();
  return files;
}

// --- driving the pages ---------------------------------------------------------------

// A fresh import page: going to the route it already shows would keep its state.
async function openImportPage(app) {
  await app.goto("#/dashboard");
  await app.find(".dashboard-page");
  await app.goto("#/import");
  await app.find(".import-page #import-code");
}

// Empties a field as a person does: select its text and delete it. (The
// driver's Element Clear fires no input event, so React never hears of it.)
async function clearField(app, css) {
  const field = await app.find(css);
  await app.execute("arguments[0].focus(); arguments[0].select();", [app.elementReference(field)]);
  await app.pressKeys(Key.BACKSPACE);
}

// On the import page: picks a file through the picker, enters the code and
// presses import.
async function pickAndImport(app, file, code) {
  await app.upload("#import-file-input", file);
  await waitFor(async () => (await app.text(".drop-zone")).includes(path.basename(file)), { message: "the chosen file" });
  await clearField(app, "#import-code");
  await app.type("#import-code", code);
  await app.click("#import-run");
}

async function importThroughPicker(app, file, code) {
  await openImportPage(app);
  await pickAndImport(app, file, code);
}

async function textOf(app, css) {
  return app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", [css]);
}

async function waitForText(app, css, expected, message) {
  return waitFor(async () => {
    const text = await textOf(app, css);
    return text !== null && text.includes(expected) ? text : null;
  }, { message: message ?? `"${expected}" in ${css}` });
}

// Counts the commands the page sends from now on.
async function countCommands(app) {
  await app.execute(`
    const handler = window.webkit.messageHandlers.kovalo;
    if (!window.__sentCommands) {
      const post = handler.postMessage.bind(handler);
      window.__sentCommands = [];
      handler.postMessage = (message) => { window.__sentCommands.push(message.cmd); return post(message); };
    }
    window.__sentCommands.length = 0;`);
}
const sentCommands = (app) => app.execute("return window.__sentCommands.slice()");

// Sets a field's value as the web view's own editor would and tells React.
async function setFieldValue(app, css, value) {
  await app.execute(
    `const field = document.querySelector(arguments[0]);
     const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), "value").set;
     setter.call(field, arguments[1]);
     field.dispatchEvent(new Event("input", { bubbles: true }));
     field.dispatchEvent(new Event("change", { bubbles: true }));`,
    [css, value],
  );
}

async function chooseOption(app, selectCss, value) {
  await app.click(`${selectCss} option[value="${value}"]`);
  await waitFor(async () => (await app.execute("return document.querySelector(arguments[0]).value", [selectCss])) === value, {
    message: `${selectCss} on ${value}`,
  });
}

const ONBOARDED = [{ cmd: "complete_onboarding", args: {} }];

// --- the import page -----------------------------------------------------------------

describe("import page", () => {
  let app;
  let files;
  before(async () => {
    const folders = await newDataFolders();
    files = await writeFixtures(folders.root);
    app = await startApp({ env: ENGLISH, prepare: ONBOARDED });
    app.fixtureFolders = folders;
  });
  after(async () => {
    await app?.quit();
    await app?.fixtureFolders.remove();
  });

  appTest("a Shift_JIS file chosen through the picker is imported and diagnosed", () => app, async () => {
    await importThroughPicker(app, files.sbi, "7203");
    await waitForText(app, ".toast-success", "Import complete: 20 records imported");
    const diagnosis = await waitForText(app, ".diagnosis-card", "SBI HYPER SBI 2");
    assert.match(diagnosis, /Market\s*JP/);
    assert.ok(diagnosis.includes("2024-01-04 - 2024-01-31"), diagnosis);
    assert.ok(diagnosis.includes("No issues found"), diagnosis);
    assert.equal(await textOf(app, ".import-result .mono"), "7203");
  });

  appTest("a file with a gap shows its gap line", () => app, async () => {
    await importThroughPicker(app, files.gap, "AAPL");
    const diagnosis = await waitForText(app, ".diagnosis-card", "Yahoo Finance (US)");
    assert.match(diagnosis, /Market\s*US/);
    assert.ok(diagnosis.includes("! 2024-01-05 -> 2024-01-15 (5 business days)"), diagnosis);
  });

  appTest("an unrecognised file with four columns opens the mapping with its warning, import disabled", () => app, async () => {
    await importThroughPicker(app, files.four, "FOUR");
    await waitForText(app, ".column-mapping .alert-error", "CSV has insufficient columns (4 columns)");
    const disabled = await app.execute("return [...document.querySelectorAll('.column-mapping .btn-primary')].map((b) => b.disabled)");
    assert.deepEqual(disabled, [true]);
    const choices = await app.execute(
      "return ['date_col','open_col','high_col','low_col','close_col','volume_col'].map((f) => document.querySelector('#mapping-' + f).value)",
    );
    assert.deepEqual(choices, ["0", "1", "2", "3", "3", "3"]);
  });

  appTest("an unrecognised file with six columns imports through the mapping as a custom source", () => app, async () => {
    await importThroughPicker(app, files.six, "SIX");
    await app.find(".column-mapping");
    assert.equal(await textOf(app, ".column-mapping .alert-error"), null);
    await app.type("#mapping-save-name", "my broker");
    await app.click(".column-mapping .btn-primary");
    await waitForText(app, ".toast-success", "Import complete: 5 records imported");
    assert.equal(await textOf(app, ".column-mapping"), null);
    const result = await waitForText(app, ".import-result", "Custom CSV");
    assert.ok(result.includes("SIX"), result);
    const saved = await app.invoke("list_custom_mappings");
    assert.deepEqual(saved.map((m) => m.name), ["my broker"]);
  });

  appTest("a file over the limit is refused and nothing is sent", () => app, async () => {
    await openImportPage(app);
    await countCommands(app);
    await pickAndImport(app, files.tooLarge, "BIG");
    await waitForText(app, ".import-page > .alert-error", "File is too large (max 100MB)");
    assert.deepEqual(await sentCommands(app), []);
  });

  appTest("a dropped file that is not a .csv is refused and nothing is sent", () => app, async () => {
    await openImportPage(app);
    await countCommands(app);
    await app.execute(`
      const zone = document.querySelector(".drop-zone");
      const data = new DataTransfer();
      data.items.add(new File(["Date,Open\\n"], "prices.CSV", { type: "text/csv" }));
      zone.dispatchEvent(new DragEvent("dragenter", { bubbles: true, cancelable: true, dataTransfer: data }));
      zone.dispatchEvent(new DragEvent("drop", { bubbles: true, cancelable: true, dataTransfer: data }));`);
    await waitForText(app, ".import-page > .alert-error", "Only CSV files are supported");
    assert.ok((await textOf(app, ".drop-zone")).includes("Drag and drop"));
    await app.type("#import-code", "DROP");
    assert.equal(await app.execute("return document.querySelector('#import-run').disabled"), true);
    assert.deepEqual(await sentCommands(app), []);
  });
});

// --- data sources --------------------------------------------------------------------

describe("data sources page", () => {
  let app;
  let files;
  before(async () => {
    const folders = await newDataFolders();
    files = await writeFixtures(folders.root);
    app = await startApp({
      env: ENGLISH,
      prepare: [
        ...ONBOARDED,
        { cmd: "import_csv_file", args: { fileBytes: { $file: files.sbi }, instrumentCode: "7203" } },
        { cmd: "import_csv_file", args: { fileBytes: { $file: files.gap }, instrumentCode: "AAPL" } },
      ],
    });
    app.fixtureFolders = folders;
  });
  after(async () => {
    await app?.quit();
    await app?.fixtureFolders.remove();
  });

  const rowOf = (name) =>
    app.execute(
      "const row = [...document.querySelectorAll('.data-sources-table tbody tr')].find((r) => r.cells[0].textContent === arguments[0]); return row ? row.dataset.sourceId : null",
      [name],
    );

  appTest("a switched-off source is drawn at half opacity and its imports show the back end's text", () => app, async () => {
    await app.goto("#/data-sources");
    const sources = await app.invoke("list_data_sources");
    const sbi = sources.find((s) => s.source_type === "SbiHyperSbi2");
    const row = `.data-sources-table tr[data-source-id="${sbi.id}"]`;
    await waitForText(app, `${row} td:nth-child(3)`, "20");
    await app.click(`${row} .source-toggle`);
    await waitForText(app, `${row} .source-toggle`, "OFF");
    assert.equal(await app.execute("return getComputedStyle(document.querySelector(arguments[0])).opacity", [row]), "0.5");

    await importThroughPicker(app, files.sbi, "7203");
    assert.equal(await waitForText(app, ".import-page > .alert-error", "data_source_disabled"), "data_source_disabled");
  });

  appTest("deleting a data source removes its row", () => app, async () => {
    await app.goto("#/data-sources");
    const sources = await app.invoke("list_data_sources");
    const us = sources.find((s) => s.source_type === "YahooFinanceUs");
    const row = `.data-sources-table tr[data-source-id="${us.id}"]`;
    await app.click(`${row} .source-delete`);
    await app.click(`${row} .source-confirm-delete`);
    await waitForText(app, ".toast-success", "Data source deleted");
    await waitFor(async () => (await app.findAll(row)).length === 0, { message: "the row to go" });
    assert.equal(await rowOf(us.source_name), null);
    assert.deepEqual((await app.invoke("list_data_sources")).map((s) => s.id).includes(us.id), false);
  });
});

// --- instruments and corporate actions ------------------------------------------------

describe("instruments page", () => {
  let app;
  let files;
  const backtest = {
    name: "split check",
    instrument_id: 1,
    from_date: "2024-01-04",
    to_date: "2024-01-31",
    strategy_composition: {
      strategies: [{ type: "MovingAverageCross", short_period: 2, long_period: 3 }],
      combining_mode: "Unanimous",
    },
    initial_cash: "1000000",
    position_sizing: { sizing_type: "FixedShares", fixed_shares: 100, fixed_amount: null },
    commission: { rate: "0", minimum: "0" },
    slippage: { rate: "0" },
  };
  const entryPrices = async () =>
    (await app.invoke("run_backtest", { request: backtest })).trades.map((t) => [t.entry_date, t.entry_price]);

  before(async () => {
    const folders = await newDataFolders();
    files = await writeFixtures(folders.root);
    app = await startApp({
      env: ENGLISH,
      prepare: [...ONBOARDED, { cmd: "import_csv_file", args: { fileBytes: { $file: files.sbi }, instrumentCode: "7203" } }],
    });
    app.fixtureFolders = folders;
    await app.goto("#/instruments");
    await waitForText(app, '.instruments-table tr[data-instrument-id="1"] td:nth-child(5)', "20", "the row's price count");
  });
  after(async () => {
    await app?.quit();
    await app?.fixtureFolders.remove();
  });

  const row = '.instruments-table tr[data-instrument-id="1"]';

  appTest("the inline edit refuses a blank name and sends nothing", () => app, async () => {
    assert.ok((await textOf(app, row)).includes("2024-01-04 ~ 2024-01-31"));
    await app.click(`${row} .row-actions .btn:first-child`);
    await app.find(`${row}.inline-edit`);
    await clearField(app, `${row} .inline-edit-name`);
    await countCommands(app);
    await app.click(`${row} .row-actions .btn-primary`);
    await waitForText(app, ".toast-error", "Code and name are required");
    assert.deepEqual(await sentCommands(app), []);
    await app.click(`${row} .row-actions .btn-secondary`);
    await waitFor(async () => (await app.findAll(`${row}.inline-edit`)).length === 0, { message: "the edit to end" });
  });

  appTest("the corporate-action form gives its refusal texts; a valid split is listed and adjusts the prices", () => app, async () => {
    const before = await entryPrices();
    assert.deepEqual(before, [["2024-01-16", "106"]]);

    await app.click(`${row} .row-actions .btn:last-child`);
    await waitForText(app, ".corporate-actions-panel", "No corporate actions");
    await app.click(".corporate-action-add");

    await app.type("#action-ratio", "2");
    await app.click("#action-save");
    await waitForText(app, ".corporate-actions-panel .alert-error", "Please enter date");

    await setFieldValue(app, "#action-date", "2024-01-25");
    await clearField(app, "#action-ratio");
    await app.type("#action-ratio", "-2");
    await app.click("#action-save");
    await waitForText(app, ".corporate-actions-panel .alert-error", "Ratio must be a positive number");

    await chooseOption(app, "#action-type", "dividend");
    await app.type("#action-cash-amount", "0");
    await app.click("#action-save");
    await waitForText(app, ".corporate-actions-panel .alert-error", "Dividend amount must be a positive number");

    await chooseOption(app, "#action-type", "split");
    await clearField(app, "#action-ratio");
    await app.type("#action-ratio", "2");
    await app.click("#action-save");
    const listed = await waitForText(app, ".corporate-actions-table tbody", "Stock Split");
    assert.match(listed, /2024-01-25\s*Stock Split\s*2/);
    assert.equal(await textOf(app, ".corporate-actions-panel .alert-error"), null);

    assert.deepEqual(await entryPrices(), [["2024-01-16", "53"]]);
  });
});
