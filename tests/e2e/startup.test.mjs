// Start and end of the program: local storage across a restart, closing the
// window, and start-up failures with exit code 101.
import assert from "node:assert/strict";
import { writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before } from "node:test";
import test from "node:test";

import { APP_BINARY, App, RELEASE_BINARY, appTest, newDataFolders, runProgram, startApp } from "./harness.mjs";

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
