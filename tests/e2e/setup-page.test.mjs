// The backtest setup page in the real window, on prices imported through
// kovalo-console before the window opens: the audit panel, the insufficient-
// data guard, a run followed to the result page, a long run cancelled, and a
// refusal of the back end shown as it is.
import assert from "node:assert/strict";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before } from "node:test";

import { Element, Key, appTest, startApp } from "./harness.mjs";

// A daily file in the Yahoo Finance (US) format: `days` weekdays from
// `start`, a seeded random walk (the same file every run).
function yahooCsv(days, start) {
  let seed = 7;
  let price = 100;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const lines = ["Date,Open,High,Low,Close,Adj Close,Volume"];
  const day = new Date(`${start}T00:00:00Z`);
  while (lines.length <= days) {
    const weekday = day.getUTCDay();
    if (weekday !== 0 && weekday !== 6) {
      const open = price;
      const close = Math.max(1, price * (1 + (random() - 0.5) * 0.04));
      const high = Math.max(open, close) * 1.01;
      const low = Math.min(open, close) * 0.99;
      const cells = [open, high, low, close, close].map((v) => v.toFixed(2));
      lines.push([day.toISOString().slice(0, 10), ...cells, 1000000 + Math.floor(random() * 1000)].join(","));
      price = close;
    }
    day.setUTCDate(day.getUTCDate() + 1);
  }
  return lines.join("\n") + "\n";
}

// SHORT: 30 bars. LONG: 20 years. MEGA: 800,000 bars, a run of several
// seconds, long enough to be cancelled from the page.
const SERIES = [
  { code: "SHORT", name: "Thirty bars", days: 30, start: "2024-01-01" },
  { code: "LONG", name: "Twenty years", days: 5200, start: "2004-01-05" },
  { code: "MEGA", name: "Eight hundred thousand bars", days: 800000, start: "0100-01-04" },
];

const CLONED_RUN = {
  name: "to clone",
  instrument_id: 2,
  from_date: "2010-01-04",
  to_date: "2015-12-30",
  strategy_composition: {
    strategies: [
      { type: "RsiReversal", period: 14, oversold: "30", overbought: "70" },
      { type: "Macd", fast_period: 12, slow_period: 26, signal_period: 9 },
    ],
    combining_mode: "Unanimous",
  },
  initial_cash: "5000000",
  position_sizing: { sizing_type: "FixedShares", fixed_shares: 30, fixed_amount: null },
  commission: { rate: "0.002", minimum: "0" },
  slippage: { rate: "0.001" },
  allow_short: false,
  take_profit_pct: "0.07",
  stop_loss_pct: "0.03",
  order_type: { type: "Limit", offset_pct: "0.005" },
  lot_size: 1,
  order_validity_days: 0,
  benchmark_instrument_id: null,
};

let app;
let files;
before(async () => {
  files = await mkdtemp(path.join(os.tmpdir(), "kovalo-setup-prices-"));
  const prepare = [{ cmd: "complete_onboarding" }];
  for (const s of SERIES) {
    const file = path.join(files, `${s.code}.csv`);
    await writeFile(file, yahooCsv(s.days, s.start));
    prepare.push({
      cmd: "import_csv_file",
      args: { fileBytes: { $file: file }, instrumentCode: s.code, instrumentName: s.name, instrumentType: "stock", marketName: null },
    });
  }
  // A stored run to clone: percentages whose double products are inexact.
  prepare.push({ cmd: "run_backtest", args: { request: CLONED_RUN } });
  app = await startApp({ env: { LANG: "C.UTF-8" }, prepare });
});
after(async () => {
  await app?.quit();
  if (files) await rm(files, { recursive: true, force: true });
});

// Each visit starts from the defaults again: leave the page, then open it.
async function openSetup() {
  await app.goto("#/settings");
  await app.waitForScript("return document.querySelector('.setup-page') === null");
  await app.goto("#/backtest/new");
  await app.find(".setup-page input[name=instrument]");
}

async function chooseInstrument(code) {
  await app.type("input[name=instrument]", code);
  // The list first offers every instrument; wait for the search's answer.
  await app.waitForScript(
    "const items = [...document.querySelectorAll('.combobox-option')]; return items.length === 1 && items[0].textContent.startsWith(arguments[0] + ' - ')",
    [code],
    { message: `the search for ${code}` },
  );
  await app.click(".combobox-option");
  await app.waitForScript(
    "return document.querySelector('[data-testid=preview-data-count]').textContent !== '-' && document.querySelector('input[name=fromDate]').value !== ''",
  );
}

// Replaces a field's text as a person does: select all, type.
async function fill(css, text) {
  const el = await app.click(css);
  await app.session.performActions([
    {
      type: "key",
      id: "keyboard",
      actions: [
        { type: "keyDown", value: Key.CONTROL },
        { type: "keyDown", value: "a" },
        { type: "keyUp", value: "a" },
        { type: "keyUp", value: Key.CONTROL },
        { type: "keyDown", value: Key.BACKSPACE },
        { type: "keyUp", value: Key.BACKSPACE },
      ],
    },
  ]);
  await app.session.releaseActions();
  await app.type(el, text);
}

const auditGroups = () =>
  app.execute(`
    const panel = document.querySelector('[data-testid=audit-panel]');
    if (!panel) return null;
    return {
      className: panel.className,
      groups: [...panel.querySelectorAll('.audit-group')].map((g) => ({
        heading: g.querySelector('h4').textContent,
        findings: [...g.querySelectorAll('li')].map((li) => [li.className, li.textContent]),
      })),
    };`);

appTest("the audit groups its findings by category and colours them by severity", () => app, async () => {
  await openSetup();
  await chooseInstrument("SHORT");
  await fill("input[name=commissionRate]", "0.01");
  await app.click("select[name=sizingType] option[value=FixedAmount]");
  await fill("input[name=fixedAmount]", "20000000");
  const audit = await app.waitFor(
    async () => {
      const a = await auditGroups();
      return a && a.groups.length === 3 ? a : null;
    },
    { message: "three groups of findings" },
  );
  assert.deepEqual(audit, {
    className: "audit-panel audit-panel-error",
    groups: [
      { heading: "Data", findings: [["text-warning-ochre", "Low data count (30 bars / recommended 26+)"]] },
      { heading: "Cost", findings: [["text-warning-ochre", "Commission rate is high (0.01)"]] },
      { heading: "Sizing", findings: [["text-pnl-negative", "Fixed amount exceeds initial cash"]] },
    ],
  });
  assert.equal(await app.execute("return document.querySelector('[data-testid=run-button]').disabled"), true);
});

appTest("a MACD slot on too few bars shows the insufficient-data alert and cannot be started", () => app, async () => {
  await openSetup();
  await chooseInstrument("SHORT");
  await app.click("[data-testid=strategy-slot-0] select option[value=Macd]");
  const alert = await app.find("[data-testid=insufficient-data]");
  assert.equal(
    await app.text(alert),
    "Insufficient data: 30 bars available but 36 required. Import more data or change strategy.",
  );
  await app.waitForScript("const p = document.querySelector('[data-testid=audit-panel]'); return p && p.classList.contains('audit-panel-error')");
  assert.match(await app.text("[data-testid=audit-panel]"), /Insufficient data: requires 36 bars but only 30 available/);
  assert.equal(await app.execute("return document.querySelector('[data-testid=run-button]').disabled"), true);
});

appTest("a run of three strategies on twenty years reaches the result page through its completion", () => app, async () => {
  await openSetup();
  await chooseInstrument("LONG");
  await app.click(".strategy-list > button");
  await app.click(".strategy-list > button");
  assert.equal((await app.findAll("[data-testid^=strategy-slot-]")).length, 3);
  await app.waitForScript("const b = document.querySelector('[data-testid=run-button]'); return b && !b.disabled");
  await app.click("[data-testid=run-button]");
  const hash = await app.waitForScript("return /^#\\/backtest\\/\\d+$/.test(location.hash) && location.hash", [], {
    message: "the result page",
  });
  const id = Number(hash.split("/").at(-1));
  const detail = await app.invoke("get_backtest_detail", { backtestId: id });
  assert.equal(detail.backtest.status, "Completed");
  assert.equal(detail.backtest.strategy_type, "Combined");
  assert.equal(detail.backtest.name, "LONG_MovingAverageCross+Breakout+RsiReversal_2004-01-05");
});

appTest("a long run leaves the window responsive, is cancelled from the page and is kept as cancelled", () => app, async () => {
  await openSetup();
  await chooseInstrument("MEGA");
  // The audit of 800,000 bars holds the store for a moment; start once it answered.
  await app.find("[data-testid=audit-panel]", { timeout: 30000 });
  const before = await app.invoke("list_backtests");
  await app.click("[data-testid=run-button]");
  await app.find("[data-testid=cancel-button]");

  // The id reaches the page with the start's answer; until then a press of
  // cancel has nothing to cancel, so a person presses again. Meanwhile the
  // window must keep answering: the run goes on off the main thread.
  let slowest = 0;
  await app.waitFor(
    async () => {
      const asked = Date.now();
      const done = await app.execute("return document.querySelector('[data-testid=cancel-button]') === null");
      if (!done) slowest = Math.max(slowest, Date.now() - asked);
      if (!done) await app.click("[data-testid=cancel-button]").catch(() => {});
      return done;
    },
    { timeout: 60000, interval: 100, message: "the run to end" },
  );
  // On a quiet machine every answer comes within a few hundred milliseconds;
  // with the whole suite running beside it one took 2.4 s. A run on the main
  // thread would hold the window for the run's whole length.
  assert.ok(slowest < 3000, `the window took ${slowest} ms to answer during the run`);
  assert.equal(await app.text("[data-testid=form-error]"), "Backtest was cancelled.");
  assert.ok(await app.find("[data-testid=run-button]"));

  const rows = await app.invoke("list_backtests");
  const added = rows.filter((r) => !before.some((b) => b.id === r.id));
  assert.equal(added.length, 1);
  assert.equal(added[0].status, "Cancelled");

  await app.goto("#/history");
  await app.waitForScript(
    "return [...document.querySelectorAll('tr')].some((tr) => tr.textContent.includes(arguments[0]) && tr.textContent.includes('Cancelled'))",
    [added[0].name],
    { message: "the history row marked cancelled" },
  );
});

appTest("a name the back end refuses comes back as its own text", () => app, async () => {
  await openSetup();
  await chooseInstrument("SHORT");
  await app.type("input[name=name]", "n".repeat(101));
  await app.waitForScript("const b = document.querySelector('[data-testid=run-button]'); return b && !b.disabled");
  await app.click("[data-testid=run-button]");
  const error = await app.find("[data-testid=form-error]");
  assert.equal(await app.text(error), "Name exceeds maximum length of 100 characters");
  assert.ok(await app.find("[data-testid=run-button]"));
});

// The button of the given text, found as a person finds it.
async function button(text) {
  const ref = await app.waitForScript(
    "return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]) ?? null",
    [text],
    { message: `a button ${text}` },
  );
  return new Element(Object.values(ref)[0], `button ${text}`);
}

const values = (names) =>
  app.execute("return Object.fromEntries(arguments[0].map((n) => [n, document.querySelector(`[name=${n}]`).value]))", [names]);

appTest("a clone shows stored percentages as typed and sends them back unchanged", () => app, async () => {
  const source = (await app.invoke("list_backtests")).find((r) => r.name === "to clone");
  await app.goto(`#/backtest/${source.id}`);
  // Pressed from the keyboard: the button sits at the very bottom of the
  // result page, partly below the window's edge, where a pointer click is
  // refused by the driver.
  const clone = await button("Clone and Edit");
  await app.execute("arguments[0].focus()", [app.elementReference(clone)]);
  await app.pressKeys(Key.ENTER);
  await app.find(".setup-page");
  assert.deepEqual(
    await values(["fromDate", "toDate", "initialCash", "takeProfitPct", "stopLossPct", "offsetPct", "orderValidityDays", "lotSize", "commissionRate", "fixedShares"]),
    {
      fromDate: "2010-01-04",
      toDate: "2015-12-30",
      initialCash: "5000000",
      takeProfitPct: "7",
      stopLossPct: "3",
      offsetPct: "0.5",
      orderValidityDays: "0",
      lotSize: "1",
      commissionRate: "0.002",
      fixedShares: "30",
    },
  );
  assert.equal(await app.execute("return document.querySelector('input[name=combining-mode]:checked').value"), "Unanimous");
  assert.equal(await app.execute("return document.querySelector('[data-testid=clone-diff]')"), null);

  // Choosing the instrument again takes the dates of its stored prices.
  await chooseInstrument("LONG");
  const lines = await app.execute("return [...document.querySelectorAll('[data-testid=clone-diff] li')].map((li) => li.textContent)");
  assert.deepEqual(lines, ["Start Date: 2010-01-04 → 2004-01-05", "End Date: 2015-12-30 → 2023-12-08"]);

  await app.waitForScript("const b = document.querySelector('[data-testid=run-button]'); return b && !b.disabled");
  await app.click("[data-testid=run-button]");
  const hash = await app.waitForScript("return /^#\\/backtest\\/\\d+$/.test(location.hash) && location.hash !== arguments[0] && location.hash", [`#/backtest/${source.id}`], {
    message: "the new run's result page",
  });
  const { backtest } = await app.invoke("get_backtest_detail", { backtestId: Number(hash.split("/").at(-1)) });
  assert.equal(backtest.take_profit_pct, "0.07");
  assert.equal(backtest.stop_loss_pct, "0.03");
  assert.equal(backtest.order_type_json, '{"type":"Limit","offset_pct":"0.005"}');
  assert.equal(backtest.initial_cash, "5000000");
  assert.equal(backtest.order_validity_days, 0);
  assert.equal(backtest.params_json, source.params_json);
});
