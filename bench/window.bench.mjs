// Timed harness of the real window (not a test): the start of the program to
// its first rendered page, and the round trip of one command through the
// channel. Run with scripts/bench-window.sh.
//   first page: from the program's exec to the page's first contentful paint
//   (or, where the web view reports no paint entries, its load event), over
//   several starts on the same data folder; the first start is cold.
//   round trip: get_settings through window.webkit.messageHandlers.kovalo,
//   one call at a time, as the page's invoke makes it, timed in batches of
//   100 calls because the page's clock has a resolution of 1 ms.
import { newDataFolders, startApp } from "../tests/e2e/harness.mjs";

const STARTS = Number(process.env.KOVALO_BENCH_STARTS ?? 6);
const CALLS = Number(process.env.KOVALO_BENCH_CALLS ?? 2000);

function summary(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const at = (q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  return { min: sorted[0], median: at(0.5), p90: at(0.9), max: sorted.at(-1) };
}
const ms = (v) => `${v.toFixed(v < 10 ? 3 : 0)} ms`;

const folders = await newDataFolders();
const firstPage = [];
let app;
try {
  for (let i = 0; i < STARTS; i++) {
    app = i === 0 ? await startApp({ folders }) : (await app.restart(), app);
    const started = await app.startedAt();
    const painted = await app.waitForScript(`
      const paint = performance.getEntriesByName("first-contentful-paint")[0];
      if (paint) return performance.timeOrigin + paint.startTime;
      const nav = performance.getEntriesByType("navigation")[0];
      // No paint entry half a second after the load: take the load.
      const loaded = nav && nav.loadEventEnd > 0 && performance.now() - nav.loadEventEnd > 500;
      return loaded ? performance.timeOrigin + nav.loadEventEnd : null;`);
    const kind = await app.execute(`return performance.getEntriesByName("first-contentful-paint").length ? "paint" : "load"`);
    firstPage.push(painted - started);
    console.log(`start ${i + 1}: first page after ${ms(painted - started)} (${kind})`);
  }

  const calls = await app.executeAsync(
    `const [n, done] = arguments;
     const handler = window.webkit.messageHandlers.kovalo;
     const key = window.__KOVALO_INVOKE_KEY__;
     // The page's clock is coarse (1 ms): time batches, not single calls.
     const batches = [];
     (async () => {
       for (let b = 0; b < n / 100; b++) {
         const t0 = performance.now();
         for (let i = 0; i < 100; i++) {
           const reply = await handler.postMessage({ cmd: "get_settings", key, args: "{}" });
           if (!("ok" in reply)) throw new Error(JSON.stringify(reply));
         }
         batches.push((performance.now() - t0) / 100);
       }
       return batches;
     })().then(done, (e) => done(String(e)));`,
    [CALLS],
  );
  if (!Array.isArray(calls)) throw new Error(calls);
  const warm = firstPage.slice(1);
  const s = summary(warm.length ? warm : firstPage);
  const r = summary(calls);
  const mean = calls.reduce((a, b) => a + b, 0) / calls.length;
  console.log(`first page, cold start: ${ms(firstPage[0])}`);
  console.log(`first page, warm starts (${warm.length}): median ${ms(s.median)}, min ${ms(s.min)}, max ${ms(s.max)}`);
  console.log(
    `get_settings round trip (${CALLS} calls in batches of 100): mean ${ms(mean)}; ` +
      `per batch median ${ms(r.median)}, p90 ${ms(r.p90)}, max ${ms(r.max)}`,
  );
} finally {
  await app?.quit();
  await folders.remove();
}
