// Keystroke benchmark of the backtest setup page in the real window (a timed
// harness, not a test with a time limit): with three strategy slots and an
// instrument of twenty years chosen, one keystroke in a parameter field is
// the page's whole work for it: the state update, the render and commit of
// the page (preview, summary, clone-free run area), the request the audit
// will send rebuilt and compared, and the pending audit rescheduled.
// Measured inside the page from the input event to the committed DOM, and
// separately to the next painted frame. The audit's own round trip, made
// once per pause in typing, is measured apart. Goal: under 16 ms per
// keystroke, so typing never lags.
//
//   scripts/e2e.sh bench/setup-page.bench.mjs   (KOVALO_BENCH_ROUNDS=N)
import { writeFileSync } from "node:fs";
import path from "node:path";
import { after, before, test } from "node:test";

import { newDataFolders, startApp } from "../tests/e2e/harness.mjs";

const ROUNDS = Number(process.env.KOVALO_BENCH_ROUNDS ?? 300);

function yahooCsv(days, start) {
  let seed = 11;
  let price = 100;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const lines = ["Date,Open,High,Low,Close,Adj Close,Volume"];
  const day = new Date(`${start}T00:00:00Z`);
  while (lines.length <= days) {
    if (day.getUTCDay() !== 0 && day.getUTCDay() !== 6) {
      const open = price;
      const close = Math.max(1, price * (1 + (random() - 0.5) * 0.04));
      const cells = [open, Math.max(open, close) * 1.01, Math.min(open, close) * 0.99, close, close].map((v) => v.toFixed(2));
      lines.push([day.toISOString().slice(0, 10), ...cells, 1000000].join(","));
      price = close;
    }
    day.setUTCDate(day.getUTCDate() + 1);
  }
  return lines.join("\n") + "\n";
}

let app;
let folders;
before(async () => {
  folders = await newDataFolders();
  const file = path.join(folders.root, "long.csv");
  writeFileSync(file, yahooCsv(5200, "2004-01-05"));
  app = await startApp({
    folders,
    env: { LANG: "C.UTF-8" },
    prepare: [
      { cmd: "complete_onboarding" },
      { cmd: "import_csv_file", args: { fileBytes: { $file: file }, instrumentCode: "LONG", instrumentName: "Twenty years", instrumentType: "stock", marketName: null } },
    ],
  });
});
after(async () => {
  await app?.quit();
  await folders?.remove();
});

const stats = (samples) => {
  const sorted = [...samples].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { median: at(0.5), p95: at(0.95), max: sorted.at(-1), mean: samples.reduce((a, b) => a + b, 0) / samples.length };
};
const ms = (v) => `${v.toFixed(2)} ms`;

test("a keystroke in a parameter field with three slots", async (t) => {
  await app.goto("#/backtest/new");
  await app.type("input[name=instrument]", "LONG");
  await app.waitForScript("return document.querySelectorAll('.combobox-option').length === 1");
  await app.click(".combobox-option");
  await app.waitForScript("return document.querySelector('input[name=fromDate]').value !== ''");
  await app.click(".strategy-list > button");
  await app.click(".strategy-list > button");
  await app.waitForScript("return document.querySelectorAll('[data-testid^=strategy-slot-]').length === 3");

  const result = await app.executeAsync(
    `const [rounds, done] = arguments;
     const input = document.querySelector('[data-testid=strategy-slot-0] input[name=long_period]');
     const warmup = document.querySelector('[data-testid=strategy-slot-0] .warmup-bars');
     const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     const commit = [];
     const frame = [];
     const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()));
     (async () => {
       for (let i = 0; i < rounds; i++) {
         const value = String(30 + (i % 200));
         await nextFrame();
         const start = performance.now();
         setValue.call(input, value);
         input.dispatchEvent(new Event('input', { bubbles: true }));
         // React commits a discrete update before the event returns; wait
         // for microtasks too, in case it deferred one.
         while (!warmup.textContent.includes(String(Number(value) + 1))) await Promise.resolve();
         commit.push(performance.now() - start);
         await nextFrame();
         frame.push(performance.now() - start);
       }
       // The frame interval of an idle page, for the frame figure's scale.
       const idle = [];
       for (let i = 0; i < 60; i++) { const s = performance.now(); await nextFrame(); idle.push(performance.now() - s); }
       done({ commit, frame, idle });
     })().catch((e) => done({ error: String(e) }));`,
    [ROUNDS],
  );
  if (result.error) throw new Error(result.error);

  // The audit request of the same form, as the page sends it after a pause.
  await app.waitForScript("return document.querySelector('[data-testid=audit-panel]') !== null");
  const audit = await app.executeAsync(
    `const [rounds, done] = arguments;
     const request = {
       name: "", instrument_id: 1, from_date: "2004-01-05", to_date: "2023-12-08",
       strategy_composition: { strategies: [
         { type: "MovingAverageCross", short_period: 5, long_period: 25 },
         { type: "Breakout", entry_period: 20, exit_period: 10 },
         { type: "RsiReversal", period: 14, oversold: "30", overbought: "70" }], combining_mode: "Majority" },
       initial_cash: "10000000", position_sizing: { sizing_type: "AllIn", fixed_shares: null, fixed_amount: null },
       commission: { rate: "0.001", minimum: "0" }, slippage: { rate: "0.001" }, allow_short: false,
       take_profit_pct: null, stop_loss_pct: null, order_type: { type: "Market" }, lot_size: 1,
       order_validity_days: 1, benchmark_instrument_id: null };
     const samples = [];
     (async () => {
       for (let i = 0; i < rounds; i++) {
         const start = performance.now();
         const reply = await window.webkit.messageHandlers.kovalo.postMessage({
           cmd: "audit_backtest", key: window.__KOVALO_INVOKE_KEY__, args: JSON.stringify({ request }) });
         if (!reply || !("ok" in reply)) throw new Error(JSON.stringify(reply));
         samples.push(performance.now() - start);
       }
       done(samples);
     })().catch((e) => done({ error: String(e) }));`,
    [50],
  );
  if (audit.error) throw new Error(audit.error);

  const c = stats(result.commit);
  const f = stats(result.frame);
  const a = stats(audit);
  const idle = stats(result.idle);
  const lines = [
    `keystroke to committed DOM (${ROUNDS} keystrokes): median ${ms(c.median)}, p95 ${ms(c.p95)}, max ${ms(c.max)}, mean ${ms(c.mean)}`,
    `keystroke to next painted frame: median ${ms(f.median)}, p95 ${ms(f.p95)}, max ${ms(f.max)} (idle frame interval: median ${ms(idle.median)})`,
    `audit_backtest round trip, 5,200 bars, three strategies (50 calls): median ${ms(a.median)}, p95 ${ms(a.p95)}, max ${ms(a.max)}`,
  ];
  for (const line of lines) {
    t.diagnostic(line);
    console.log(line);
  }
});
