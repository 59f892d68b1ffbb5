// The page's frame in the real window: the onboarding redirect, the theme
// from the desktop and its stored choice, the language toggle, and the
// keyboard shortcuts.
import assert from "node:assert/strict";
import { after, before } from "node:test";

import { Key, appTest, startApp, waitFor } from "./harness.mjs";

const JAPANESE = { LANG: "ja_JP.UTF-8" };

// Watches a page condition for a while: for what must NOT happen.
async function staysFor(app, script, ms = 700) {
  const until = Date.now() + ms;
  await waitFor(async () => {
    assert.ok(await app.execute(script), script);
    return Date.now() > until;
  });
}

async function keyChord(app, modifiers, key) {
  const actions = [];
  for (const m of modifiers) actions.push({ type: "keyDown", value: m });
  actions.push({ type: "keyDown", value: key }, { type: "keyUp", value: key });
  for (const m of [...modifiers].reverse()) actions.push({ type: "keyUp", value: m });
  await app.session.performActions([{ type: "key", id: "keyboard", actions }]);
  await app.session.releaseActions();
}

let fresh;
let app;
before(async () => {
  app = await startApp({
    env: { ...JAPANESE, GTK_THEME: "Adwaita:dark" },
    prepare: [{ cmd: "complete_onboarding", args: {} }],
  });
});
after(async () => {
  await fresh?.quit();
  await app?.quit();
});

appTest("a first start lands on #/onboarding and the back step stays there", () => fresh, async () => {
  fresh = await startApp({ env: JAPANESE });
  await fresh.waitForScript("return location.hash === '#/onboarding'", [], { message: "the onboarding route" });
  // The shell replaced its entry: there is nothing to go back to.
  assert.equal(await fresh.execute("return history.length"), 1);
  await fresh.execute("history.back()");
  await staysFor(fresh, "return location.hash === '#/onboarding' && document.querySelector('.sidebar') === null");
  await fresh.quit();
  fresh = null;
});

appTest("a dark desktop theme gives the dark palette, stored at once; a toggled choice survives a restart", () => app, async () => {
  await app.waitForScript("return document.documentElement.getAttribute('data-theme') === 'dark'");
  assert.equal(await app.execute("return localStorage.getItem('kovalo-theme')"), "dark");
  assert.equal(await app.text(".theme-toggle"), "☀️");
  const sidebarColour = await app.execute("return getComputedStyle(document.querySelector('.sidebar')).backgroundColor");
  assert.equal(sidebarColour, "rgb(13, 17, 23)");

  await app.click(".theme-toggle");
  await app.waitForScript("return document.documentElement.getAttribute('data-theme') === 'light'");
  assert.equal(await app.execute("return localStorage.getItem('kovalo-theme')"), "light");
  assert.equal(await app.text(".theme-toggle"), "🌙");

  await app.restart();
  await app.find(".sidebar");
  assert.equal(await app.execute("return document.documentElement.getAttribute('data-theme')"), "light");
  // Back to dark for the tests that follow.
  await app.click(".theme-toggle");
  await app.waitForScript("return localStorage.getItem('kovalo-theme') === 'dark'");
});

appTest("the language toggle switches the running page only; the next start is Japanese again", () => app, async () => {
  assert.equal(await app.text(".sidebar-subtitle"), "バックテストツール");
  assert.equal(await app.text(".lang-toggle"), "EN");
  await app.click(".lang-toggle");
  await app.waitForScript("return document.querySelector('.sidebar-subtitle').textContent === 'Backtesting Tool'");
  assert.equal(await app.text(".lang-toggle"), "日本語");
  assert.equal(await app.execute("return localStorage.getItem('kovalo-lang')"), null);

  await app.restart();
  await app.waitForScript("return document.querySelector('.sidebar-subtitle')?.textContent === 'バックテストツール'");
});

appTest("? opens the shortcut overlay with its five rows and Escape closes it", () => app, async () => {
  await app.find(".content [data-page], .content > *");
  await app.execute("document.activeElement?.blur()");
  await keyChord(app, [Key.SHIFT], "?");
  await app.find(".shortcut-overlay");
  assert.equal((await app.findAll(".shortcut-overlay tr")).length, 5);
  assert.equal(await app.text(".shortcut-overlay h2"), "キーボードショートカット");
  await app.pressKeys(Key.ESCAPE);
  await app.waitForScript("return document.querySelector('.shortcut-overlay') === null");
});

appTest("Ctrl+Shift+I goes to #/import with its link active, and does nothing inside a text field", () => app, async () => {
  await app.goto("#/history");
  await app.waitForScript("return document.querySelector('a.nav-link.active')?.getAttribute('href') === '#/history'");

  await app.execute(`const field = document.createElement("input");
    field.id = "e2e-field";
    document.body.appendChild(field);
    field.focus();`);
  await keyChord(app, [Key.CONTROL, Key.SHIFT], "i");
  await keyChord(app, [Key.SHIFT], "?");
  await staysFor(app, "return location.hash === '#/history' && document.querySelector('.shortcut-overlay') === null");
  await app.execute("document.getElementById('e2e-field').remove()");

  await keyChord(app, [Key.CONTROL, Key.SHIFT], "i");
  await app.waitForScript("return location.hash === '#/import'");
  await app.waitForScript("return document.querySelector('a.nav-link.active')?.getAttribute('href') === '#/import'");
  assert.equal((await app.findAll("a.nav-link.active")).length, 1);
});

appTest("a narrow window keeps the closed sidebar's links out of the Tab order", () => app, async () => {
  const rect = await app.windowRect();
  await app.session.setWindowRect({ width: 700, height: 800 });
  try {
    await app.goto("#/settings");
    await app.waitForScript("return innerWidth <= 768 && getComputedStyle(document.querySelector('.hamburger')).display !== 'none'");
    const focusedAfterTabs = async (count) => {
      await app.execute("document.querySelector('.hamburger').focus()");
      for (let i = 0; i < count; i++) await app.pressKeys(Key.TAB);
      return app.execute("return document.activeElement.closest('.sidebar') !== null");
    };
    await app.waitForScript("return getComputedStyle(document.querySelector('.sidebar')).visibility === 'hidden'");
    for (let tabs = 1; tabs <= 3; tabs++) assert.equal(await focusedAfterTabs(tabs), false, `Tab ${tabs} times from ☰`);

    await app.click(".hamburger");
    // Opened, and slid all the way in (a link is not clickable while it moves).
    await app.waitForScript(`const sidebar = document.querySelector('.sidebar.open');
      return sidebar && getComputedStyle(sidebar).visibility === 'visible' && sidebar.getBoundingClientRect().left === 0;`);
    await app.execute("document.querySelector('.sidebar a.nav-link').focus()");
    assert.equal(await app.execute("return document.activeElement.matches('.sidebar a.nav-link')"), true);
    await app.click(".sidebar a.nav-link[href='#/history']");
    await app.waitForScript("return location.hash === '#/history' && !document.querySelector('.sidebar.open')");
  } finally {
    await app.session.setWindowRect({ width: rect.width, height: rect.height });
  }
});

appTest("the dashboard's three metric cards fill their row", () => app, async () => {
  await app.goto("#/");
  await app.waitForScript("return document.querySelectorAll('.metrics-grid > .metric-card').length === 3");
  const [gridRight, lastRight] = await app.execute(`
    const grid = document.querySelector('.metrics-grid').getBoundingClientRect();
    const cards = document.querySelectorAll('.metrics-grid > .metric-card');
    return [grid.right, cards[cards.length - 1].getBoundingClientRect().right];`);
  assert.ok(Math.abs(gridRight - lastRight) <= 1, `the grid ends at ${gridRight} px, its last card at ${lastRight} px`);
});
