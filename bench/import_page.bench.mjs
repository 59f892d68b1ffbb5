// Timed harness (not a test): importing a large price file from the import
// page against importing the same file through kovalo-console, and the peak
// memory of the web process while the page sends it.
//
//   scripts/bench-import-page.sh [MB ...]
//
// Needs kovalo-e2e and kovalo-console in build/default (or $KOVALO_BUILD_DIR).
// For each size (default 10 and 100 MB) it prints the console's wall time
// (process start to exit, on a fresh folder), the page's time from pressing
// import to the completion toast (reading the file, encoding, the channel
// and the import itself), their ratio, and the web process's peak resident
// size during the page's import (VmHWM after clearing it) against the size.
// It also times the channel alone: the same number of bytes sent from the page
// as the page sends them (Base64 chunks to the shell's upload buffer, then
// the call naming the upload) with a code the back end refuses before it
// reads the file, so that only the crossing and the reading of the arguments
// are timed.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { createWriteStream } from "node:fs";
import { readFile, readdir, writeFile } from "node:fs/promises";
import path from "node:path";

import { CONSOLE_BINARY, newDataFolders, prepareData, startApp, waitFor } from "../tests/e2e/harness.mjs";

const MB = 1024 * 1024;

// Yahoo Finance (US) rows on consecutive weekdays from the year 1000, so that
// any size up to the limit has distinct dates.
async function writePriceFile(file, bytes) {
  const out = createWriteStream(file);
  const header = "Date,Open,High,Low,Close,Adj Close,Volume\n";
  let size = header.length;
  out.write(header);
  let rows = 0;
  const day = new Date(Date.UTC(1000, 0, 1));
  let chunk = "";
  for (;;) {
    const wd = day.getUTCDay();
    if (wd !== 0 && wd !== 6) {
      const p = 100 + (rows % 500) * 0.25;
      const line = `${day.toISOString().slice(0, 10)},${p.toFixed(6)},${(p + 1.5).toFixed(6)},${(p - 1.25).toFixed(6)},${(p + 0.5).toFixed(6)},${(p + 0.25).toFixed(6)},${1000000 + rows}\n`;
      if (size + line.length > bytes) break;
      chunk += line;
      size += line.length;
      rows += 1;
      if (chunk.length > 1 << 20) {
        if (!out.write(chunk)) await once(out, "drain");
        chunk = "";
      }
    }
    day.setUTCDate(day.getUTCDate() + 1);
  }
  out.end(chunk);
  await once(out, "finish");
  return { rows, size };
}

async function consoleImport(file) {
  const folders = await newDataFolders();
  try {
    await prepareData(folders, [{ cmd: "complete_onboarding", args: {} }]);
    const started = process.hrtime.bigint();
    const child = spawn(CONSOLE_BINARY, ["--data-dir", folders.dataDir, "--keyring", "system"], {
      env: { ...process.env, ...folders.env },
      stdio: ["pipe", "pipe", "inherit"],
    });
    let out = "";
    child.stdout.setEncoding("utf8").on("data", (d) => (out += d));
    child.stdin.end(JSON.stringify({ cmd: "import_csv_file", args: { fileBytes: { $file: file }, instrumentCode: "BENCH" } }) + "\n");
    await once(child, "exit");
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    const answer = JSON.parse(out.trim().split("\n")[0]);
    if (!("ok" in answer)) throw new Error(`console import failed: ${answer.err}`);
    return { seconds, rows: answer.ok.row_count };
  } finally {
    await folders.remove();
  }
}

async function webProcessOf(appPid) {
  return waitFor(async () => {
    for (const entry of await readdir("/proc")) {
      if (!/^\d+$/.test(entry)) continue;
      const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
      const match = /^\d+ \((.*)\) \S+ (\d+)/.exec(stat);
      if (match && match[1].startsWith("WebKitWebProces") && Number(match[2]) === appPid) return Number(entry);
    }
    return null;
  }, { message: "the web process" });
}

async function residentKb(pid, field) {
  const status = await readFile(`/proc/${pid}/status`, "utf8");
  return Number(new RegExp(`${field}:\\s+(\\d+)`).exec(status)[1]);
}

// The crossing alone, with the page's own encoding of a byte array: above
// the page's threshold of 6 MiB (ui/src/api/channel.ts) the bytes go to the shell in
// chunks of 3 MiB, each Base64 encoded on its own and carried beside the
// argument text, and the call names the upload.
const UPLOAD_THRESHOLD = 6 * MB;
const UPLOAD_CHUNK = 3 * MB;
async function channelOnly(app, web, size) {
  const before = await residentKb(web, "VmRSS");
  await writeFile(`/proc/${web}/clear_refs`, "5");
  const seconds = await app.executeAsync(
    `const [size, threshold, chunkSize, done] = arguments;
     const post = async (cmd, args, chunk) => {
       const message = { cmd, key: window.__KOVALO_INVOKE_KEY__, args: JSON.stringify(args) };
       if (chunk !== undefined) message.chunk = chunk;
       const reply = await window.webkit.messageHandlers.kovalo.postMessage(message);
       return typeof reply === "string" ? JSON.parse(reply) : reply;
     };
     (async () => {
       const bytes = new Uint8Array(size).fill(48);
       const started = performance.now();
       let fileBytes;
       if (size > threshold) {
         const begun = await post("plugin:__upload|begin", { size });
         if (!("ok" in begun)) throw new Error(JSON.stringify(begun));
         for (let start = 0; start < size; start += chunkSize) {
           const chunk = bytes.subarray(start, Math.min(start + chunkSize, size)).toBase64();
           const r = await post("plugin:__upload|append", { upload: begun.ok, offset: start }, chunk);
           if (!("ok" in r)) throw new Error(JSON.stringify(r));
         }
         fileBytes = { $upload: begun.ok };
       } else {
         fileBytes = { $base64: bytes.toBase64() };
       }
       const answer = await post("import_csv_file", { fileBytes, instrumentCode: "X".repeat(21) });
       if (!answer.err || !answer.err.startsWith("Instrument code")) throw new Error(JSON.stringify(answer));
       return (performance.now() - started) / 1000;
     })().then(done, (e) => done(String(e)));`,
    [size, UPLOAD_THRESHOLD, UPLOAD_CHUNK],
  );
  if (typeof seconds !== "number") throw new Error(`channel probe failed: ${seconds}`);
  const peak = await residentKb(web, "VmHWM");
  return { seconds, peakDeltaMb: (peak - before) / 1024 };
}

async function pageImport(file, size) {
  const app = await startApp({ env: { LANG: "C.UTF-8" }, prepare: [{ cmd: "complete_onboarding", args: {} }] });
  try {
    const web = await webProcessOf(await app.pid());
    await app.goto("#/import");
    await app.find("#import-code");
    await app.upload("#import-file-input", file);
    await app.type("#import-code", "BENCH");
    const before = await residentKb(web, "VmRSS");
    // Clearing the process's reference bits also resets its peak (VmHWM).
    await writeFile(`/proc/${web}/clear_refs`, "5");
    const started = process.hrtime.bigint();
    await app.click("#import-run");
    const toast = await waitFor(
      () => app.execute("const t = document.querySelector('.toast-success, .import-page > .alert-error'); return t && t.textContent"),
      { timeout: 600000, interval: 20, message: "the import to finish" },
    );
    const seconds = Number(process.hrtime.bigint() - started) / 1e9;
    if (!toast.startsWith("Import complete")) throw new Error(`page import failed: ${toast}`);
    const peak = await residentKb(web, "VmHWM");
    const channel = await channelOnly(app, web, size);
    return {
      seconds,
      rssBeforeMb: before / 1024,
      peakMb: peak / 1024,
      peakPerFile: (peak * 1024) / size,
      peakDeltaPerFile: ((peak - before) * 1024) / size,
      channel,
      toast,
    };
  } finally {
    await app.quit();
  }
}

const sizes = (process.argv.slice(2).length ? process.argv.slice(2) : ["10", "100"]).map(Number);
for (const mb of sizes) {
  const file = path.join("/tmp", `kovalo-bench-${mb}mb.csv`);
  const { rows, size } = await writePriceFile(file, Math.min(mb * MB, 100 * MB));
  const viaConsole = await consoleImport(file);
  const viaPage = await pageImport(file, size);
  console.log(
    JSON.stringify({
      file_mb: +(size / MB).toFixed(2),
      rows,
      console_s: +viaConsole.seconds.toFixed(2),
      page_s: +viaPage.seconds.toFixed(2),
      page_over_console: +(viaPage.seconds / viaConsole.seconds).toFixed(3),
      web_rss_before_mb: +viaPage.rssBeforeMb.toFixed(1),
      web_peak_mb: +viaPage.peakMb.toFixed(1),
      web_peak_per_file_size: +viaPage.peakPerFile.toFixed(2),
      web_peak_rise_per_file_size: +viaPage.peakDeltaPerFile.toFixed(2),
      channel_only_s: +viaPage.channel.seconds.toFixed(2),
      channel_only_web_peak_rise_mb: +viaPage.channel.peakDeltaMb.toFixed(1),
    }),
  );
}
