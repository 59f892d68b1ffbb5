// Start and end of the program: local storage across a restart, closing the
// window, and start-up failures with exit code 101.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before } from "node:test";
import test from "node:test";

import { APP_BINARY, App, RELEASE_BINARY, appTest, newDataFolders, runProgram, startApp, waitFor } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ env: { LANG: "ja_JP.UTF-8", GTK_THEME: "Adwaita:dark" } });
});
after(() => app?.quit());

appTest("navigator.language and the theme follow the environment", () => app, async () => {
  assert.equal(await app.execute("return navigator.language"), "ja-JP");
  assert.equal(await app.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), true);
});

appTest("local storage survives a restart; closing the window exits 0", () => app, async () => {
  await app.execute("localStorage.setItem('kovalo-e2e', 'kept')");
  const code = await app.closeWindow();
  assert.equal(code, 0);
  await app.restart();
  assert.equal(await app.execute("return localStorage.getItem('kovalo-e2e')"), "kept");
  // The database of the first start opens again with the keyring's key.
  assert.equal((await app.invoke("health_check")).ok, true);
});

appTest("the window manager's close request exits 0", () => app, async () => {
  assert.equal(await app.closeByWindowManager(), 0);
});

test("a data folder that cannot be created exits 101 with its text", async () => {
  const folders = await newDataFolders();
  try {
    const blocker = path.join(folders.root, "not-a-folder");
    await writeFile(blocker, "");
    const run = await runProgram(APP_BINARY, { folders, env: { XDG_DATA_HOME: blocker } });
    assert.equal(run.code, 101);
    const lines = run.stderr.trim().split("\n").filter((l) => l.startsWith("Failed to setup app"));
    assert.equal(lines.length, 1, run.stderr);
    assert.match(lines[0], /^Failed to setup app: error encountered during setup hook: .*Not a directory/);
  } finally {
    await folders.remove();
  }
});

test("without a display the program exits 101 with one line", async () => {
  const folders = await newDataFolders();
  try {
    const run = await runProgram(APP_BINARY, { folders, env: { DISPLAY: null, WAYLAND_DISPLAY: null } });
    assert.equal(run.code, 101);
    assert.match(run.stderr, /cannot open the display/);
  } finally {
    await folders.remove();
  }
});

test("the application kovalo cannot be driven, even with KOVALO_AUTOMATION=1", async () => {
  const folders = await newDataFolders();
  const release = new App(folders, {}, true);
  try {
    await assert.rejects(release.launch({ binary: RELEASE_BINARY, sessionTimeout: 5000 }), /abort|timeout/i);
    // It did start: the refusal is the program's, not a failed start.
    assert.ok((await release.pid()) > 0);
  } finally {
    await release.quit();
  }
});

// The program's child processes (its web and network processes).
function children(pid) {
  return readFileSync(`/proc/${pid}/task/${pid}/children`, "utf8").trim().split(" ").filter(Boolean);
}

test("plugin:process|restart replaces the program with a new start", async () => {
  const restarted = await startApp();
  try {
    const pid = await restarted.pid();
    const before = children(pid);
    assert.ok(before.length > 0);
    // The call never answers: the program is replaced before it could.
    restarted.invokeRaw("plugin:process|restart").catch(() => {});
    // The same process (exec keeps the pid) starts a web view of its own
    // again, with new web and network processes.
    await waitFor(() => children(pid).filter((c) => !before.includes(c)).length >= 2, {
      message: "the new start's web processes",
    });
    assert.equal(await restarted.pid(), pid);
  } finally {
    await restarted.quit();
  }
});

test("an unreachable keyring exits 101 with one line and creates no database", async () => {
  const folders = await newDataFolders();
  try {
    const run = await runProgram(APP_BINARY, {
      folders,
      env: { DBUS_SESSION_BUS_ADDRESS: `unix:path=${path.join(folders.root, "no-bus")}` },
    });
    assert.equal(run.code, 101);
    const lines = run.stderr.trim().split("\n").filter((l) => l.startsWith("Failed to setup app"));
    assert.equal(lines.length, 1, run.stderr);
    assert.match(lines[0], /error encountered during setup hook: Failed to open database: /);
    assert.equal(existsSync(path.join(folders.dataDir, "kovalo.db")), false);
  } finally {
    await folders.remove();
  }
});
