// Render benchmark of the result and compare pages in the real window (a
// timed harness, not a test with a time limit): the result page of a
// twenty-year daily run (5,000 bars, a few hundred trades) from navigation
// to every chart drawn, and the compare page with two such runs from
// navigation to its chart drawn (both runs chosen as soon as the selects
// appear). Goal: under 500 ms each on the development machine.
//
//   scripts/e2e.sh bench/result-pages.bench.mjs     (KOVALO_BENCH_ROUNDS=N)
import { after, before, test } from "node:test";

import { newDataFolders, startApp } from "../tests/e2e/harness.mjs";
import { importCommand, runCommand, writePriceFiles } from "../tests/e2e/result-data.mjs";

const ROUNDS = Number(process.env.KOVALO_BENCH_ROUNDS ?? 10);

let app;
let folders;
let runs;
before(async () => {
  folders = await newDataFolders();
  const files = writePriceFiles(folders.root);
  app = await startApp({
    folders,
    env: { LANG: "ja_JP.UTF-8" },
    prepare: [{ cmd: "complete_onboarding", args: {} }, importCommand(files.jpPath, "7203", "Toyota")],
  });
  // Made through the window's own channel after start-up, like a re-run.
  const a = await app.invoke("run_backtest", runCommand({ name: "MA 3/10" }).args);
  const b = await app.invoke("run_backtest", runCommand({
    name: "MA 5/20",
    strategy_composition: { strategies: [{ type: "MovingAverageCross", short_period: 5, long_period: 20 }], combining_mode: "Any" },
  }).args);
  runs = [a, b];
});
after(async () => {
  await app?.quit();
  await folders?.remove();
});

// Navigates inside the page and resolves with the milliseconds until
// `ready` first holds, checked on every DOM change; `act` runs on each change
// until it answers true (a person choosing runs as soon as they can). The
// page's policy allows no eval, so the checks are spliced into the script.
function measureScript(ready, act) {
  return `
  const [hash, done] = arguments;
  const ready = () => { ${ready} };
  const act = () => { ${act ?? "return true;"} };
  let acted = false;
  const start = performance.now();
  const observer = new MutationObserver(check);
  function check() {
    if (!acted) acted = act();
    if (acted && ready()) {
      const drawn = performance.now() - start;
      observer.disconnect();
      requestAnimationFrame(() => done({ drawn, painted: performance.now() - start }));
    }
  }
  observer.observe(document.body, { subtree: true, childList: true, attributes: true });
  location.hash = hash;`;
}

const RESULT_READY = `
  return document.querySelectorAll('.result-page .chart-canvas[data-chart-drawn]').length === 2 &&
    document.querySelector('.annual-chart[data-chart-drawn]') !== null &&
    document.querySelector('.trades-table') !== null;`;

const CHOOSE_BOTH = `
  const selects = document.querySelectorAll('.compare-selectors select');
  if (selects.length !== 2 || selects[0].options.length < 3) return false;
  const setValue = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
  const ids = [selects[0].options[1].value, selects[0].options[2].value];
  selects.forEach((select, i) => {
    setValue.call(select, ids[i]);
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });
  return true;`;

const COMPARE_READY = `
  return document.querySelectorAll('.compare-table tbody tr').length === 9 &&
    document.querySelector('.compare-page .chart-canvas[data-chart-drawn]') !== null;`;

async function leave() {
  await app.goto("#/settings");
  await app.waitForScript("return !document.querySelector('.result-page, .compare-page')");
}

function summary(label, samples) {
  const sorted = [...samples].sort((x, y) => x - y);
  const median = sorted[Math.floor(sorted.length / 2)];
  return `${label}: median ${median.toFixed(0)} ms, min ${sorted[0].toFixed(0)} ms, max ${sorted.at(-1).toFixed(0)} ms over ${sorted.length} rounds`;
}

async function measure(t, label, hash, ready, act) {
  const drawn = [];
  const painted = [];
  for (let round = 0; round <= ROUNDS; round++) {
    await leave();
    const time = await app.executeAsync(measureScript(ready, act), [hash]);
    // The first round warms the page's code and the database cache.
    if (round === 0) continue;
    drawn.push(time.drawn);
    painted.push(time.painted);
  }
  for (const line of [summary(`${label}, every chart drawn`, drawn), summary(`${label}, next frame painted`, painted)]) {
    t.diagnostic(line);
    console.log(line);
  }
}

test("result page of a 5,000-bar run", async (t) => {
  const detail = runs[0];
  const note = `${detail.equity_curve.length} bars, ${detail.trades.length} trades`;
  t.diagnostic(note);
  console.log(`result page run: ${note}`);
  await measure(t, "result page", `#/backtest/${detail.backtest.id}`, RESULT_READY);
});

test("compare page of two 5,000-bar runs", async (t) => {
  await measure(t, "compare page", "#/compare", COMPARE_READY, CHOOSE_BOTH);
});
