// The end-to-end harness: starts the real window (kovalo-e2e under
// WebKitWebDriver) on its own temporary data folders, drives it like a
// person, and prepares data beforehand through kovalo-console on the same
// folder and keyring. See README.md in this folder for the API.
//
// Run through scripts/e2e.sh, which provides the X server (xvfb-run) and a
// private session bus with an unlocked gnome-keyring.
import { spawn } from "node:child_process";
import { once } from "node:events";
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { existsSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import test from "node:test";
import { fileURLToPath } from "node:url";

import { Key, WebDriverSession, elementReference, request } from "./webdriver.mjs";

export { Key };

const HERE = path.dirname(fileURLToPath(import.meta.url));
export const ROOT = path.resolve(HERE, "../..");
export const BUILD_DIR = path.resolve(process.env.KOVALO_BUILD_DIR ?? path.join(ROOT, "build/default"));
export const APP_BINARY = path.join(BUILD_DIR, "kovalo-e2e");
export const RELEASE_BINARY = path.join(BUILD_DIR, "kovalo");
export const CONSOLE_BINARY = path.join(BUILD_DIR, "kovalo-console");
export const ARTIFACTS_DIR = path.resolve(process.env.KOVALO_E2E_ARTIFACTS ?? path.join(BUILD_DIR, "e2e-artifacts"));
export const ORIGIN = "kovalo://localhost";
export const PAGE_URL = `${ORIGIN}/index.html`;

const DEFAULT_TIMEOUT = 15000;

// --- waiting -------------------------------------------------------------------------

// Polls `condition` (sync or async) until it gives a truthy value, which it
// returns. Errors thrown by the condition count as "not yet"; the last one is
// reported when the time runs out.
export async function waitFor(condition, { timeout = DEFAULT_TIMEOUT, interval = 50, message } = {}) {
  const deadline = Date.now() + timeout;
  let lastError;
  for (;;) {
    try {
      const value = await condition();
      if (value) return value;
      lastError = undefined;
    } catch (e) {
      lastError = e;
    }
    if (Date.now() >= deadline) {
      const why = message ?? "condition not met";
      throw new Error(`waitFor: ${why} within ${timeout} ms${lastError ? ` (last error: ${lastError.message})` : ""}`);
    }
    await new Promise((r) => setTimeout(r, interval));
  }
}

// --- data folders and the console ----------------------------------------------------

// A fresh XDG_DATA_HOME and XDG_CONFIG_HOME under one temporary folder. The
// application's data folder is `dataDir`.
export async function newDataFolders() {
  const root = await mkdtemp(path.join(os.tmpdir(), "kovalo-e2e-"));
  const dataHome = path.join(root, "data");
  const configHome = path.join(root, "config");
  await mkdir(dataHome, { recursive: true });
  await mkdir(configHome, { recursive: true });
  return {
    root,
    dataHome,
    configHome,
    dataDir: path.join(dataHome, "jp.melvane.kovalo"),
    env: { XDG_DATA_HOME: dataHome, XDG_CONFIG_HOME: configHome },
    remove: () => rm(root, { recursive: true, force: true }),
  };
}

// The environment of a child: ours, the folders, then the overrides (a null
// value removes a variable). Setting LANG clears the variables that would
// take precedence over it, unless they are given too.
function childEnv(folders, overrides = {}) {
  const env = { ...process.env, ...(folders?.env ?? {}) };
  if ("LANG" in overrides) {
    for (const v of ["LANGUAGE", "LC_ALL", "LC_MESSAGES"]) if (!(v in overrides)) delete env[v];
  }
  for (const [k, v] of Object.entries(overrides)) {
    if (v === null || v === undefined) delete env[k];
    else env[k] = String(v);
  }
  return env;
}

// Sends command lines to kovalo-console on the folders' data folder with the
// system keyring, as the window would find it. `commands` are objects
// ({cmd, args}) or ready JSON lines; byte arrays may be {"$file": PATH}.
// Resolves with every output line parsed ({ok}, {err}, {event, payload}),
// after the console has finished its background work.
export async function runConsole(folders, commands, { env } = {}) {
  const child = spawn(CONSOLE_BINARY, ["--data-dir", folders.dataDir, "--keyring", "system"], {
    env: childEnv(folders, env),
    stdio: ["pipe", "pipe", "pipe"],
  });
  let out = "";
  let err = "";
  child.stdout.setEncoding("utf8").on("data", (d) => (out += d));
  child.stderr.setEncoding("utf8").on("data", (d) => (err += d));
  for (const c of commands) child.stdin.write((typeof c === "string" ? c : JSON.stringify(c)) + "\n");
  child.stdin.end();
  const [code] = await once(child, "exit");
  if (code !== 0) throw new Error(`kovalo-console exited with ${code}: ${err.trim()}`);
  return out
    .split("\n")
    .filter((l) => l.trim() !== "")
    .map((l) => JSON.parse(l));
}

// Like runConsole, but every answer must be ok; resolves with the values.
export async function prepareData(folders, commands, options) {
  const lines = await runConsole(folders, commands, options);
  const answers = lines.filter((l) => !("event" in l));
  answers.forEach((a, i) => {
    if ("err" in a) throw new Error(`preparing data: command ${i + 1} failed: ${a.err}`);
  });
  return answers.map((a) => a.ok);
}

// --- processes -----------------------------------------------------------------------

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// The driver starts this script in place of the program, so that the test
// learns the program's exit code, its pid, its standard error and when it
// was started (nanoseconds since the epoch).
const WRAPPER = `#!/bin/sh
date +%s%N > "$KOVALO_E2E_RUN/started"
"$KOVALO_E2E_APP" "$@" 2>>"$KOVALO_E2E_RUN/stderr" &
pid=$!
echo $pid > "$KOVALO_E2E_RUN/pid"
trap 'kill $pid 2>/dev/null' TERM INT HUP
while :; do
  wait $pid
  code=$?
  kill -0 $pid 2>/dev/null || break
done
echo $code > "$KOVALO_E2E_RUN/exit"
exit $code
`;

function processAlive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// Starts a program directly (no driver), for start-up failures: resolves
// with {code, stdout, stderr} once it exits or kills it after `timeout`.
export async function runProgram(binary, { folders, env, args = [], timeout = DEFAULT_TIMEOUT } = {}) {
  const child = spawn(binary, args, { env: childEnv(folders, env), stdio: ["ignore", "pipe", "pipe"] });
  let stdout = "";
  let stderr = "";
  child.stdout.setEncoding("utf8").on("data", (d) => (stdout += d));
  child.stderr.setEncoding("utf8").on("data", (d) => (stderr += d));
  const timer = setTimeout(() => child.kill("SIGKILL"), timeout);
  const [code, signal] = await once(child, "exit");
  clearTimeout(timer);
  return { code, signal, stdout, stderr };
}

// --- the application -----------------------------------------------------------------

export class Element {
  constructor(id, css) {
    this.id = id;
    this.css = css;
  }
}

function shiftNeeded(ch) {
  return /[A-Z~!@#$%^&*()_+{}|:"<>?]/.test(ch);
}

export class App {
  constructor(folders, env, ownFolders) {
    this.folders = folders;
    this.env = env;
    this.ownFolders = ownFolders;
    this.launches = 0;
    this.session = null;
  }

  // --- life ---

  // `binary` replaces kovalo-e2e; `sessionTimeout` bounds the wait for the
  // driver to reach the program.
  async launch({ binary = APP_BINARY, sessionTimeout = 60000 } = {}) {
    this.launches += 1;
    this.runDir = path.join(this.folders.root, `run-${this.launches}`);
    await mkdir(this.runDir, { recursive: true });
    const wrapper = path.join(this.runDir, "kovalo-e2e.sh");
    await writeFile(wrapper, WRAPPER);
    await chmod(wrapper, 0o755);

    const port = await freePort();
    const env = childEnv(this.folders, {
      KOVALO_AUTOMATION: "1",
      KOVALO_E2E_APP: binary,
      KOVALO_E2E_RUN: this.runDir,
      ...this.env,
    });
    this.driverOutput = "";
    this.driver = spawn("WebKitWebDriver", [`--port=${port}`], { env, stdio: ["ignore", "pipe", "pipe"] });
    for (const s of [this.driver.stdout, this.driver.stderr]) s.setEncoding("utf8").on("data", (d) => (this.driverOutput += d));
    const base = `http://127.0.0.1:${port}`;
    await waitFor(async () => (await request(base, "GET", "/status"))?.ready, { message: "WebKitWebDriver ready" });
    this.session = await WebDriverSession.create(
      base,
      { alwaysMatch: { "webkitgtk:browserOptions": { binary: wrapper, args: [] } } },
      { timeout: sessionTimeout },
    );
    await this.waitForPage();
  }

  // The page loaded from our own origin and its script has run.
  async waitForPage() {
    await this.waitForScript(
      "return document.readyState === 'complete' && location.href.startsWith(arguments[0]) && " +
        "document.getElementById('root') !== null && document.getElementById('root').childElementCount > 0",
      [ORIGIN],
      { message: "the page to render" },
    );
  }

  // The program's pid, once it started.
  async pid() {
    return Number(await waitFor(() => readFile(path.join(this.runDir, "pid"), "utf8").catch(() => "")));
  }

  // When the program was started, in milliseconds since the epoch.
  async startedAt() {
    const ns = await waitFor(() => readFile(path.join(this.runDir, "started"), "utf8").catch(() => ""));
    return Number(BigInt(ns.trim()) / 1000n) / 1000;
  }

  // The program's exit code, once it ended.
  async exitCode({ timeout = DEFAULT_TIMEOUT } = {}) {
    const text = await waitFor(() => readFile(path.join(this.runDir, "exit"), "utf8").catch(() => ""), {
      timeout,
      message: "the program to exit",
    });
    return Number(text.trim());
  }

  // What the program wrote on standard error so far.
  stderr() {
    return readFile(path.join(this.runDir, "stderr"), "utf8").catch(() => "");
  }

  // WebDriver's Close Window; resolves with the program's exit code.
  async closeWindow({ timeout = 5000 } = {}) {
    await this.session.closeWindow().catch(() => {});
    const code = await this.exitCode({ timeout });
    await this.stopDriver();
    return code;
  }

  // Sends the window manager's close request to this program's window of
  // that title (a dialog's, say); false when there is none (yet).
  async requestClose(title) {
    const pid = await this.pid();
    const sent = await runProgram("python3", { args: [path.join(HERE, "wm_close.py"), title, String(pid)] });
    return sent.code === 0;
  }

  // The X window ids of this program's windows of that title.
  async windowIds(title = "Kovalo") {
    const pid = await this.pid();
    const listed = await runProgram("python3", { args: [path.join(HERE, "wm_close.py"), title, String(pid), "--list"] });
    return listed.stdout.split("\n").filter((l) => l !== "");
  }

  // The window manager's close request (what a person's click on the close
  // button sends); resolves with the program's exit code.
  async closeByWindowManager({ timeout = 5000 } = {}) {
    const title = await this.title();
    if (!(await this.requestClose(title))) throw new Error(`no window titled ${title} to close`);
    const code = await this.exitCode({ timeout });
    await this.stopDriver();
    return code;
  }

  // Closes the window (unless closed already) and starts the program again
  // on the same folders,
  // optionally with other environment overrides.
  async restart({ env } = {}) {
    if (this.session) await this.closeWindow();
    if (env) this.env = env;
    await this.launch();
  }

  async stopDriver() {
    if (this.session) await this.session.delete().catch(() => {});
    this.session = null;
    if (this.driver && this.driver.exitCode === null) {
      this.driver.kill("SIGTERM");
      await once(this.driver, "exit").catch(() => {});
    }
    this.driver = null;
  }

  // Ends everything this app started and removes its own folders.
  async quit() {
    await this.stopDriver();
    const pidFile = path.join(this.runDir ?? "", "pid");
    if (this.runDir && existsSync(pidFile)) {
      const pid = Number(await readFile(pidFile, "utf8"));
      if (pid > 0 && processAlive(pid)) process.kill(pid, "SIGKILL");
    }
    if (this.ownFolders) await this.folders.remove();
  }

  // --- the page ---

  execute(script, args = []) {
    return this.session.execute(script, args);
  }
  executeAsync(script, args = []) {
    return this.session.executeAsync(script, args);
  }
  waitForScript(script, args = [], options = {}) {
    return waitFor(() => this.execute(script, args), options);
  }
  waitFor(condition, options) {
    return waitFor(condition, options);
  }

  // Sends one call through the real command channel as the page's invoke
  // does and resolves with the envelope ({ok} or {err}). `key` replaces the
  // page's invoke key (null sends none).
  invokeRaw(cmd, args = {}, { key } = {}) {
    return this.executeAsync(
      `const [cmd, args, key, useKey, done] = arguments;
       const message = { cmd, args: JSON.stringify(args) };
       if (useKey) { if (key !== null) message.key = key; } else message.key = window.__KOVALO_INVOKE_KEY__;
       window.webkit.messageHandlers.kovalo.postMessage(message)
         .then((r) => done(r), (e) => done({ thrown: String(e) }));`,
      [cmd, args, key ?? null, key !== undefined],
    );
  }

  // The command's value; throws with its error text.
  async invoke(cmd, args = {}) {
    const envelope = await this.invokeRaw(cmd, args);
    if (envelope && "ok" in envelope) return envelope.ok;
    throw new Error(`${cmd} failed: ${envelope?.err ?? JSON.stringify(envelope)}`);
  }

  async resolve(target) {
    return target instanceof Element ? target : this.find(target);
  }

  // The first element matching `css`, waiting for it to appear.
  async find(css, { timeout } = {}) {
    const id = await waitFor(() => this.session.findElement(css), { timeout, message: `an element ${css}` });
    return new Element(id, css);
  }
  async findAll(css) {
    return (await this.session.findElements(css)).map((id) => new Element(id, css));
  }
  async click(target) {
    const el = await this.resolve(target);
    await this.session.elementClick(el.id);
    return el;
  }
  async text(target) {
    return this.session.elementText((await this.resolve(target)).id);
  }
  async clear(target) {
    await this.session.elementClear((await this.resolve(target)).id);
  }

  // Types text into an element as keystrokes. Under Xvfb the driver drops
  // Shift for characters that need it, so those are typed as key actions
  // with Shift held around them.
  async type(target, text, { clear = false } = {}) {
    const el = await this.resolve(target);
    if (clear) await this.session.elementClear(el.id);
    const runs = [];
    for (const ch of text) {
      const shift = shiftNeeded(ch);
      if (runs.length && runs.at(-1).shift === shift) runs.at(-1).text += ch;
      else runs.push({ shift, text: ch });
    }
    for (const run of runs) {
      if (!run.shift) {
        await this.session.elementSendKeys(el.id, run.text);
        continue;
      }
      await this.execute("arguments[0].focus()", [elementReference(el.id)]);
      const actions = [{ type: "keyDown", value: Key.SHIFT }];
      for (const ch of run.text) actions.push({ type: "keyDown", value: ch }, { type: "keyUp", value: ch });
      actions.push({ type: "keyUp", value: Key.SHIFT });
      await this.session.performActions([{ type: "key", id: "keyboard", actions }]);
      await this.session.releaseActions();
    }
    return el;
  }

  // Presses keys (Key.ENTER, "a", ...) on the focused element.
  async pressKeys(...keys) {
    const actions = [];
    for (const k of keys) actions.push({ type: "keyDown", value: k }, { type: "keyUp", value: k });
    await this.session.performActions([{ type: "key", id: "keyboard", actions }]);
    await this.session.releaseActions();
  }

  // Gives a file to an <input type=file> as a person choosing it would.
  async upload(target, filePath) {
    const el = await this.resolve(target);
    await this.session.elementSendKeys(el.id, path.resolve(filePath));
    return el;
  }

  elementReference(el) {
    return elementReference(el.id);
  }
  windowRect() {
    return this.session.windowRect();
  }
  title() {
    return this.session.title();
  }
  url() {
    return this.session.url();
  }
  // Loads a route of our own page ("#/settings").
  async goto(hash) {
    await this.execute("location.hash = arguments[0]", [hash]);
  }

  async screenshot(file) {
    const png = await this.session.screenshot();
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file, Buffer.from(png, "base64"));
    return file;
  }
}

// Starts the application on fresh folders (or the given ones): first the
// `prepare` commands through kovalo-console, then the window. `env` holds
// overrides of the program's environment (LANG, GTK_THEME, ...).
export async function startApp({ folders, env = {}, prepare } = {}) {
  const own = !folders;
  folders ??= await newDataFolders();
  if (prepare?.length) await prepareData(folders, prepare);
  const app = new App(folders, env, own);
  try {
    await app.launch();
  } catch (e) {
    const stderr = app.runDir ? await app.stderr() : "";
    await app.quit();
    throw new Error(`${e.message}${stderr ? `\nprogram stderr: ${stderr.trim()}` : ""}\ndriver: ${app.driverOutput ?? ""}`);
  }
  return app;
}

// node:test's test, with a screenshot of the window when the test fails
// (under ARTIFACTS_DIR, named after the test). `app` is the App or a
// function giving it, for apps started in before().
export function appTest(name, app, fn, options = {}) {
  return test(name, options, async (t) => {
    try {
      await fn(t);
    } catch (e) {
      const current = typeof app === "function" ? app() : app;
      if (current?.session) {
        const file = path.join(ARTIFACTS_DIR, `${name.replace(/[^A-Za-z0-9_-]+/g, "_")}.png`);
        await current.screenshot(file).then(
          () => t.diagnostic(`screenshot: ${file}`),
          () => {},
        );
      }
      throw e;
    }
  });
}
