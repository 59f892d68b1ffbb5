// The result, history and compare pages in the real window, in English, on
// runs made through kovalo-console before the window opens: a twenty-year
// Japanese run with a few hundred trades, a one-year run of the same
// instrument and a twenty-year US run.
import assert from "node:assert/strict";
import { mkdir, readFile } from "node:fs/promises";
import path from "node:path";
import { after, before } from "node:test";

import { Key, appTest, newDataFolders, startApp } from "./harness.mjs";
import { importCommand, runCommand, writePriceFiles } from "./result-data.mjs";

let app;
let folders;
let exportDir;
const LONG = 1; // 20 years of 7203 with shorts: a few hundred trades
const ONE_YEAR = 2; // buy and hold inside 2023
const US = 3; // 20 years of AAPL in dollars
const WITH_BENCHMARK = 4; // the first run's settings against AAPL as benchmark
const PERIODIC = 5; // periodic buying in 2023: one trade of many legs

before(async () => {
  folders = await newDataFolders();
  exportDir = path.join(folders.root, "exports");
  await mkdir(exportDir);
  const files = writePriceFiles(folders.root);
  app = await startApp({
    folders,
    env: { LANG: "en_US.UTF-8" },
    prepare: [
      { cmd: "complete_onboarding", args: {} },
      {
        cmd: "save_settings",
        args: {
          settings: {
            default_commission_rate: "0.001",
            default_commission_minimum: "0",
            default_slippage_rate: "0.001",
            default_sizing_type: "AllIn",
            default_fixed_shares: null,
            default_fixed_amount: null,
            default_initial_cash: "10000000",
            export_directory: exportDir,
          },
        },
      },
      importCommand(files.jpPath, "7203", "Toyota"),
      importCommand(files.usPath, "AAPL", "Apple"),
      runCommand({ name: "MA 3/10" }),
      runCommand({
        name: "One year",
        from_date: "2023-01-04",
        to_date: "2023-12-29",
        strategy_composition: { strategies: [{ type: "BuyAndHold" }], combining_mode: "Any" },
      }),
      runCommand({
        name: "US MA",
        instrument_id: 2,
        lot_size: 1,
        allow_short: false,
        position_sizing: { sizing_type: "FixedShares", fixed_shares: 10, fixed_amount: null },
        strategy_composition: {
          strategies: [{ type: "MovingAverageCross", short_period: 5, long_period: 25 }],
          combining_mode: "Any",
        },
      }),
      runCommand({ name: "With benchmark", benchmark_instrument_id: 2 }),
      runCommand({
        name: "Periodic",
        from_date: "2023-01-04",
        to_date: "2023-12-29",
        allow_short: false,
        position_sizing: { sizing_type: "FixedAmount", fixed_shares: null, fixed_amount: "1000000" },
        strategy_composition: { strategies: [{ type: "PeriodicBuy", interval_days: 20 }], combining_mode: "Any" },
      }),
    ],
  });
});
after(async () => {
  await app?.quit();
  await folders?.remove();
});

// Pixels that the canvas of a chart has painted.
const PAINTED = `
  const canvas = arguments[0].querySelector("canvas");
  if (!canvas || canvas.width === 0) return 0;
  const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  let painted = 0;
  for (let i = 3; i < data.length; i += 4) if (data[i] !== 0) painted++;
  return painted;`;

async function openResult(id, name) {
  await app.goto(`#/backtest/${id}`);
  await app.waitFor(async () => (await app.text(".page-title")) === name, { message: `the title ${name}` });
  await app.waitForScript("return document.querySelectorAll('.result-page .chart-canvas[data-chart-drawn]').length === 2");
}

const texts = (css) => app.execute(`return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)`, [css]);

// --- result page --------------------------------------------------------------------

appTest("the result page shows the run's settings, nine metric cards and every chart drawn", () => app, async () => {
  await openResult(LONG, "MA 3/10");
  const settings = Object.fromEntries(
    await app.execute(`return [...document.querySelectorAll('.settings-table tr')].map((r) => [r.cells[0].textContent, r.cells[1].textContent])`),
  );
  assert.equal(settings["Status"], "Completed");
  assert.equal(await app.execute("return document.querySelector('.settings-table .badge').className"), "badge badge-completed");
  assert.equal(settings["Price Adjustment"], "No adjustment");
  assert.equal(settings["Initial Cash"], "¥10,000,000");
  assert.equal(settings["Commission Rate"], "0.1%");
  assert.equal(settings["Slippage Rate"], "0.05%");
  assert.equal((await texts(".metrics-grid .metric-card")).length, 9);
  for (const chart of await app.findAll(".result-page .chart-canvas")) {
    assert.ok((await app.execute(PAINTED, [app.elementReference(chart)])) > 1000, "a chart canvas is painted");
  }
  // The hover box names the date, the amount and the return.
  const over = await app.find(".equity-chart .u-over");
  await app.execute("arguments[0].scrollIntoView({ block: 'center' })", [app.elementReference(over)]);
  await app.session.performActions([
    { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [
      { type: "pointerMove", origin: { "element-6066-11e4-a52e-4f735466cecf": over.id }, x: 0, y: 0 },
    ] },
  ]);
  await app.session.releaseActions();
  const tooltip = await app.waitFor(async () => {
    const lines = await texts(".equity-chart .chart-tooltip div");
    return lines.length >= 3 ? lines : null;
  }, { message: "the hover box" });
  assert.match(tooltip[0], /^\d{4}-\d{2}-\d{2}$/);
  assert.match(tooltip[1], /^¥[\d,.]+$/);
  assert.match(tooltip[2], /^Return: -?\d+\.\d{2}%$/);
  // Twenty calendar years, one bar each.
  await app.waitForScript("return document.querySelector('.annual-chart[data-chart-drawn]') !== null");
  assert.equal((await texts(".annual-chart path")).length, 20);
  const detail = await app.invoke("get_backtest_detail", { backtestId: LONG });
  assert.ok(detail.trades.length >= 200, `a few hundred trades (${detail.trades.length})`);
});

appTest("in the default window the twenty-year trades table fits its card and Re-run keeps its own width", () => app, async () => {
  await app.goto(`#/backtest/${LONG}`);
  await app.find(".trades-table tbody tr");
  const [table, wrapper, rerun, copy] = await app.execute(`
    const wrapper = document.querySelector('.trades-table').closest('.table-wrapper');
    const width = (css) => document.querySelector(css).getBoundingClientRect().width;
    return [wrapper.scrollWidth, wrapper.clientWidth, width('.rerun-action .btn'), width('.result-actions .btn-primary')];`);
  assert.ok(table <= wrapper, `the table is ${table} px wide in a ${wrapper} px card`);
  assert.ok(rerun < copy * 1.5, `Re-run is ${rerun} px wide, Copy Results ${copy} px`);
});

appTest("a run inside one calendar year has no annual chart; a US run shows dollars", () => app, async () => {
  await openResult(ONE_YEAR, "One year");
  assert.equal(await app.execute("return document.querySelector('.annual-chart')"), null);
  await openResult(US, "US MA");
  const cash = await app.execute(
    `return [...document.querySelectorAll('.settings-table tr')].find((r) => r.cells[0].textContent === 'Initial Cash').cells[1].textContent`,
  );
  assert.equal(cash, "$10,000,000");
  const avgProfit = await app.text(".metric-card[data-metric='avg_profit'] .metric-value");
  assert.match(avgProfit, /^(▲ |▼ )?\$/);
});

appTest("a run with a benchmark shows its line's legend and two more cards; its re-run has none", () => app, async () => {
  await openResult(WITH_BENCHMARK, "With benchmark");
  assert.deepEqual(await texts(".equity-chart .chart-legend li"), ["Strategy", "Benchmark"]);
  assert.equal((await texts(".metrics-grid .metric-card")).length, 11);
  const runs = (await app.invoke("list_backtests")).length;
  const reRun = ".result-actions .rerun-action button";
  assert.equal(await app.text(reRun), "Re-run");
  await app.click(reRun);
  await app.waitFor(async () => (await app.execute("return location.hash")) === `#/backtest/${runs + 1}`, {
    message: "the re-run's page",
  });
  await app.waitForScript(
    "return document.querySelectorAll('.metrics-grid .metric-card').length === 9 && !document.querySelector('.equity-chart .chart-legend')",
    [],
    { message: "the re-run's detail without a benchmark" },
  );
  assert.equal(await app.text(".page-title"), "With benchmark");
});

appTest("the trades sort by a header and page by 50", () => app, async () => {
  await openResult(LONG, "MA 3/10");
  const detail = await app.invoke("get_backtest_detail", { backtestId: LONG });
  const pages = Math.ceil(detail.trades.length / 50);
  const info = () => app.text(".trades-card .pagination-info");
  assert.equal(await info(), `1 / ${pages}`);
  await app.click(".trades-card .pagination button:last-child");
  await app.waitFor(async () => (await info()) === `2 / ${pages}`);
  assert.equal((await texts(".trades-table tbody tr:first-child td:first-child"))[0], "51");

  const pnlHeader = await app.execute(
    `return [...document.querySelectorAll('.trades-table th')].findIndex((th) => th.textContent.startsWith('P&L'))`,
  );
  const header = `.trades-table th:nth-child(${pnlHeader + 1})`;
  await app.click(header);
  await app.waitFor(async () => (await info()) === `1 / ${pages}`, { message: "the first page after sorting" });
  assert.equal(await app.execute(`return document.querySelector(arguments[0]).getAttribute('aria-sort')`, [header]), "ascending");
  const shown = await app.execute(
    `return [...document.querySelectorAll('.trades-table tbody tr')].map((r) => Number(r.cells[7].textContent.replace(/[^0-9.-]/g, '')))`,
  );
  assert.deepEqual(shown, [...shown].sort((a, b) => a - b));
  assert.equal(shown[0], Math.min(...detail.trades.map((t) => Number(t.net_profit))));
  // The keyboard reverses it.
  await app.execute(`document.querySelector(arguments[0]).focus()`, [header]);
  await app.pressKeys(Key.ENTER);
  await app.waitForScript(`return document.querySelector(arguments[0]).getAttribute('aria-sort') === 'descending'`, [header]);
});

appTest("a trade entered in several legs opens its leg rows", () => app, async () => {
  await openResult(PERIODIC, "Periodic");
  const detail = await app.invoke("get_backtest_detail", { backtestId: PERIODIC });
  const legs = JSON.parse(detail.trades[0].legs_json);
  assert.ok(legs.length >= 3, `several legs (${legs.length})`);
  assert.equal(await app.text(".trades-table .leg-count"), `${legs.length} entries`);
  await app.click(".trades-table tr.clickable-row td:nth-child(3)");
  await app.waitForScript("return document.querySelectorAll('.trades-table .leg-row').length === arguments[0]", [legs.length]);
  const first = await app.execute(
    "return [...document.querySelector('.trades-table .leg-row').cells].map((c) => c.textContent)",
  );
  assert.deepEqual(first, ["", "Entry #1", legs[0].date, "", Number(legs[0].price).toLocaleString("en-US"), "", String(legs[0].quantity), "", ""]);
  await app.click(".trades-table tr.clickable-row td:nth-child(3)");
  await app.waitForScript("return document.querySelectorAll('.trades-table .leg-row').length === 0");
});

function expectedTradesCsv(detail) {
  const quote = (f) => (/[",\n\r]/.test(f) ? `"${f.replace(/"/g, '""')}"` : f);
  const lines = detail.trades.map((t, i) =>
    [String(i + 1), t.direction === "short" ? "Short" : "Long", t.entry_date, t.exit_date ?? "", t.entry_price,
      t.exit_price ?? "", String(t.quantity), t.net_profit ?? ""].map(quote).join(","),
  );
  return `\uFEFFNo,Direction,Entry Date,Exit Date,Entry Price,Exit Price,Quantity,P&L\n${lines.join("\n")}`;
}

function expectedEquityCsv(detail) {
  const lines = detail.equity_curve.map((v, i) => `${detail.equity_curve_dates[i]},${String(Number(v))}`);
  return `\uFEFFDate,Equity\n${lines.join("\n")}`;
}

async function savedPath(before) {
  const toast = await app.waitFor(async () => {
    const all = await texts(".toast-success");
    return all.length > before ? all.at(-1) : null;
  }, { message: "the saved-to toast" });
  assert.match(toast, /^Saved: /);
  return toast.replace(/^Saved: /, "").replace(/×$/, "").trim();
}

appTest("both exports are written into the export folder byte for byte", () => app, async () => {
  await openResult(LONG, "MA 3/10");
  const detail = await app.invoke("get_backtest_detail", { backtestId: LONG });

  // back, copy, clone, export: the fourth button.
  assert.equal(await app.text(".result-actions > button:nth-of-type(4)"), "Export CSV");
  await app.click(".result-actions > button:nth-of-type(4)");
  const tradesPath = await savedPath(0);
  assert.equal(path.dirname(tradesPath), exportDir);
  assert.equal(path.basename(tradesPath), `backtest_trades_${LONG}.csv`);
  assert.equal(await readFile(tradesPath, "utf8"), expectedTradesCsv(detail));

  await app.click(".chart-card .card-header-row button");
  const equityPath = await savedPath(1);
  assert.equal(path.basename(equityPath), `equity_curve_${new Date().toISOString().slice(0, 10)}.csv`);
  const bytes = await readFile(equityPath);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf]);
  assert.equal(bytes.toString("utf8"), expectedEquityCsv(detail));
});

appTest("a path that is not a number and an unknown id give their texts", () => app, async () => {
  await app.goto("#/backtest/abc");
  await app.waitFor(async () => (await app.text(".result-page .alert-error")) === "Invalid backtest ID");
  assert.equal(await app.text(".page-title"), "Backtest Result");
  await app.goto("#/backtest/999");
  await app.waitFor(async () => (await app.text(".result-page .alert-error")) === "Backtest with id 999 not found");
});

appTest("clone and edit opens the setup page on the run's settings, from the result and the history", () => app, async () => {
  const setupShows = (from, to) =>
    app.waitForScript(
      "return location.hash === '#/backtest/new' && document.querySelector('input[name=fromDate]')?.value === arguments[0] && document.querySelector('input[name=toDate]').value === arguments[1]",
      [from, to],
      { message: `the setup page from ${from}` },
    );
  await openResult(ONE_YEAR, "One year");
  assert.equal(await app.text(".result-actions > button:nth-of-type(3)"), "Clone and Edit");
  await app.click(".result-actions > button:nth-of-type(3)");
  await setupShows("2023-01-04", "2023-12-29");

  await app.goto("#/history");
  await app.find(".history-table tr.history-row");
  await app.execute(
    `[...document.querySelectorAll('.history-table tr.history-row')].find((r) => r.querySelector('.history-name').textContent === 'US MA').querySelector('.history-actions .btn-secondary').click()`,
  );
  await setupShows("2005-01-03", "2024-12-31");
});

// --- compare page -------------------------------------------------------------------

appTest("the compare page disables the other side's run and shows the nine rows", () => app, async () => {
  await app.goto("#/compare");
  const [selectA, selectB] = await app.waitFor(async () => {
    const found = await app.findAll(".compare-selectors select");
    return found.length === 2 ? found : null;
  });
  await app.click(".compare-selectors label:first-child option[value='1']");
  await app.waitForScript("return document.querySelector(\".compare-selectors label:last-child option[value='1']\").disabled");
  assert.equal(await app.execute("return document.querySelector(\".compare-selectors label:first-child option[value='3']\").disabled"), false);
  await app.click(".compare-selectors label:last-child option[value='3']");
  await app.waitForScript("return document.querySelectorAll('.compare-table tbody tr').length === 9");
  await app.waitForScript("return document.querySelector('.compare-page .chart-canvas[data-chart-drawn]') !== null");
  const rows = await app.execute(
    `return [...document.querySelectorAll('.compare-table tbody tr')].map((r) => [...r.cells].map((c) => c.textContent))`,
  );
  assert.equal(rows[0][0], "Total Return");
  assert.match(rows[7][1], /^¥/);
  assert.match(rows[7][2], /^\$/);
  assert.ok(selectA && selectB);
});

// --- history page -------------------------------------------------------------------

const rowNames = () => texts(".history-table tbody tr.history-row .history-name");
const storedRun = async (id) => (await app.invoke("list_backtests")).find((r) => r.id === id);
const rowOf = (name) =>
  `[...document.querySelectorAll('.history-table tr.history-row')].find((r) => r.querySelector('.history-name')?.textContent === ${JSON.stringify(name)})`;

let runCount;
async function openHistory() {
  runCount = (await app.invoke("list_backtests")).length;
  await app.goto("#/history");
  await app.waitFor(async () => (await rowNames()).length === runCount, { message: "every run" });
}

appTest("in the default window the history table fits its card, every row's actions in view", () => app, async () => {
  await openHistory();
  const [inner, table, wrapper, rightmost] = await app.execute(`
    const wrapper = document.querySelector('.history-table').closest('.table-wrapper');
    const buttons = [...document.querySelectorAll('.history-actions .btn-danger')];
    return [innerWidth, wrapper.scrollWidth, wrapper.clientWidth, Math.max(...buttons.map((b) => b.getBoundingClientRect().right))];`);
  assert.equal(inner, 1200);
  assert.ok(table <= wrapper, `the table is ${table} px wide in a ${wrapper} px card`);
  assert.ok(rightmost <= inner, `a delete button ends at ${rightmost} px`);
  // Each star sits on the line where its name begins.
  const starOffsets = await app.execute(`
    return [...document.querySelectorAll('.history-name-cell')].map((cell) => {
      const star = cell.querySelector('.favorite-star').getBoundingClientRect();
      const firstLine = cell.querySelector('.history-name').getClientRects()[0];
      return Math.round(Math.abs(star.top + star.height / 2 - (firstLine.top + firstLine.height / 2)));
    });`);
  assert.ok(starOffsets.every((d) => d <= 4), `star offsets ${starOffsets}`);
});

appTest("the history filters by name, status, instrument and favourites", () => app, async () => {
  await openHistory();
  const nameFilter = ".history-filters input";
  // Without regard to case.
  await app.type(nameFilter, "us ma");
  await app.waitFor(async () => (await rowNames()).join() === "US MA");
  await app.type(nameFilter, Key.BACKSPACE.repeat(5));
  await app.waitFor(async () => (await rowNames()).length === runCount);

  await app.click(".history-filters label:nth-child(2) option[value='failed']");
  await app.waitFor(async () => (await texts(".history-empty")).length === 1, { message: "the empty row" });
  await app.click(".history-filters label:nth-child(2) option[value='all']");
  await app.click(".history-filters label:nth-child(3) option[value='2']");
  await app.waitFor(async () => (await rowNames()).join() === "US MA");
  await app.click(".history-filters label:nth-child(3) option[value='all']");
  await app.waitFor(async () => (await rowNames()).length === runCount);
});

appTest("the star, a rename, tags, a memo and a delete change the stored run", () => app, async () => {
  await openHistory();
  await app.execute(`${rowOf("One year")}.querySelector('.favorite-star').click()`);
  await app.waitForScript(`return ${rowOf("One year")}.querySelector('.favorite-star').textContent === '★'`);
  assert.equal(await app.execute("return location.hash"), "#/history");
  assert.equal((await storedRun(ONE_YEAR)).is_favorite, true);
  await app.click(".history-filters button");
  await app.waitFor(async () => (await rowNames()).join() === "One year");
  await app.click(".history-filters button");
  await app.waitFor(async () => (await rowNames()).length === runCount);

  // A blank rename keeps the name; Enter saves a trimmed one.
  await app.execute(`${rowOf("MA 3/10")}.querySelector('.history-name').click()`);
  const input = await app.find(".name-input");
  // Clearing through the driver would leave the field (and end the edit).
  await app.type(input, `${Key.BACKSPACE.repeat("MA 3/10".length)}   `);
  await app.pressKeys(Key.ENTER);
  await app.waitFor(async () => (await rowNames()).includes("MA 3/10"));
  assert.equal((await storedRun(LONG)).name, "MA 3/10");
  await app.execute(`${rowOf("MA 3/10")}.querySelector('.history-name').click()`);
  const again = await app.find(".name-input");
  await app.type(again, `${Key.BACKSPACE.repeat("MA 3/10".length)}  Renamed run `);
  await app.pressKeys(Key.ENTER);
  await app.waitFor(async () => (await rowNames()).includes("Renamed run"));
  assert.equal((await storedRun(LONG)).name, "Renamed run");

  // Seven tags are saved as the first five.
  await app.execute(`${rowOf("Renamed run")}.querySelector('.row-editor .link-button').click()`);
  await app.type(await app.find(".tag-input"), "a, b,c ,d,e,f,g");
  await app.pressKeys(Key.ENTER);
  await app.waitForScript(`return ${rowOf("Renamed run")}.querySelectorAll('.user-tag').length === 5`);
  assert.equal((await storedRun(LONG)).tags, "a,b,c,d,e");

  // A memo of 45 characters shows its first 30 and "...".
  const memo = "m".repeat(45);
  await app.execute(`${rowOf("Renamed run")}.querySelectorAll('.row-editor')[1].querySelector('.link-button').click()`);
  await app.type(await app.find(".memo-input"), memo);
  await app.click(".page-title");
  await app.waitForScript(`return ${rowOf("Renamed run")}.querySelector('.memo-preview')?.textContent === arguments[0]`, [
    `${"m".repeat(30)}...`,
  ]);
  assert.equal((await storedRun(LONG)).memo, memo);

  // Delete asks first, then removes the run.
  await app.execute(`${rowOf("One year")}.querySelector('.history-actions .btn-danger').click()`);
  // The two buttons give way to the confirmation and Cancel.
  await app.waitForScript(`return ${rowOf("One year")}.querySelector('.history-actions .btn-secondary').textContent === 'Cancel'`);
  assert.equal(await storedRun(ONE_YEAR).then((r) => r.id), ONE_YEAR);
  await app.execute(`${rowOf("One year")}.querySelector('.history-actions .btn-danger').click()`);
  await app.waitFor(async () => (await rowNames()).length === runCount - 1, { message: "the deleted row gone" });
  assert.equal(await storedRun(ONE_YEAR), undefined);

  // A click on the period opens the run.
  await app.execute(`${rowOf("Renamed run")}.querySelector('.history-period').click()`);
  await app.waitFor(async () => (await app.execute("return location.hash")) === `#/backtest/${LONG}`);
});
