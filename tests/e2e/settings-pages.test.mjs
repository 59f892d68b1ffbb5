// The onboarding and the settings page in the real window: the first start
// cannot get past the onboarding without its ticks, completing it stores the
// consent, and the settings page reads, checks, saves and restores the
// user's defaults and stores the language only with a successful save.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import { after, before, describe } from "node:test";

import { appTest, startApp } from "./harness.mjs";

// Toasts last three seconds: poll for the one expected.
function waitForToast(app, text, options) {
  return app.waitForScript(
    "return [...document.querySelectorAll('.toast-message')].some((m) => m.textContent === arguments[0]);",
    [text],
    { message: `the toast "${text}"`, ...options },
  );
}

// The shell shows a page only after the onboarding check has answered.
async function waitForShownPage(app) {
  await app.waitForScript("return document.querySelector('.content')?.childElementCount > 0 || !!document.querySelector('.onboarding-page');", [], {
    message: "a page to be shown",
  });
}

async function choose(app, selectCss, value) {
  await app.click(`${selectCss} option[value="${value}"]`);
  await app.waitForScript("return document.querySelector(arguments[0]).value === arguments[1];", [selectCss, value]);
}

describe("onboarding", () => {
  let app;
  before(async () => {
    app = await startApp({ env: { LANG: "C.UTF-8" } });
  });
  after(() => app?.quit());

  appTest("a new installation opens on the onboarding, which cannot be skipped", () => app, async () => {
    await app.find(".onboarding-page");
    assert.equal(await app.execute("return location.hash"), "#/onboarding");
    await app.goto("#/settings");
    await app.waitForScript("return location.hash === '#/onboarding' && !!document.querySelector('.onboarding-page');", [], {
      message: "the shell to send the page back to the onboarding",
    });
    assert.equal(await app.execute("return document.querySelector('.settings-page') === null"), true);
  });

  appTest("the ticks gate the next button", () => app, async () => {
    const next = ".onboarding-next";
    assert.equal(await app.execute(`return document.querySelector('${next}').disabled`), true);
    await app.click("#onboarding-agree");
    assert.equal(await app.execute(`return document.querySelector('${next}').disabled`), true);
    await app.click("#onboarding-data-responsibility");
    assert.equal(await app.execute(`return document.querySelector('${next}').disabled`), false);
    await app.click("#onboarding-agree");
    assert.equal(await app.execute(`return document.querySelector('${next}').disabled`), true);
    await app.click("#onboarding-agree");
    await app.click(next);
    assert.match(await app.text(".onboarding-sources"), /SBI HYPER SBI 2/);
  });

  appTest("completing it with the consent off lands on the dashboard and stores the consent off", () => app, async () => {
    await app.click(".onboarding-next");
    await app.find("#onboarding-consent");
    assert.equal(await app.execute("return document.getElementById('onboarding-consent').checked"), true);
    await app.click("label[for=onboarding-consent]");
    assert.equal(await app.execute("return document.getElementById('onboarding-consent').checked"), false);
    await app.click(".onboarding-start");
    await app.waitForScript("return location.hash === '#/dashboard' && !document.querySelector('.onboarding-page');", [], {
      message: "the dashboard",
    });
    await waitForShownPage(app);
    assert.equal(await app.invoke("get_sentry_consent"), false);
    assert.equal(await app.invoke("check_onboarding"), true);
  });

  appTest("the onboarding is never shown again", () => app, async () => {
    await app.restart();
    await waitForShownPage(app);
    assert.notEqual(await app.execute("return location.hash"), "#/onboarding");
    assert.equal(await app.execute("return document.querySelector('.onboarding-page') === null"), true);
  });
});

describe("settings page", () => {
  let app;
  let exportDir;
  before(async () => {
    exportDir = await mkdtemp(path.join(os.tmpdir(), "kovalo-e2e-export-"));
    app = await startApp({ env: { LANG: "C.UTF-8" }, prepare: [{ cmd: "complete_onboarding", args: {} }] });
    await app.goto("#/settings");
    await app.find("#settings-commissionRate");
  });
  after(async () => {
    await app?.quit();
    await rm(exportDir, { recursive: true, force: true });
  });

  appTest("shows the application version", () => app, async () => {
    await app.waitForScript("return document.querySelector('.app-version')?.textContent === '1.0.0';", [], {
      message: "the version 1.0.0",
    });
  });

  appTest("refuses an out-of-range commission with its texts and sends nothing", () => app, async () => {
    await app.type("#settings-commissionRate", "0.2", { clear: true });
    await app.click(".settings-save");
    await waitForToast(app, "There are validation errors");
    assert.equal(await app.text(".field-error"), "Commission rate must be between 0 and 0.1 (10%)");
    assert.equal(await app.execute("return document.getElementById('settings-commissionRate').className"), "input-error");
    assert.equal((await app.invoke("get_settings")).default_commission_rate, "0.001");
  });

  appTest("saves the settings, the consent and the language, and shows them again after a restart", () => app, async () => {
    await app.type("#settings-commissionRate", "0.0025", { clear: true });
    await app.type("#settings-commissionMinimum", "100", { clear: true });
    await choose(app, "#settings-sizingType", "FixedAmount");
    await app.type("#settings-fixedAmount", "500000", { clear: true });
    await app.type("#settings-initialCash", "3000000", { clear: true });
    await app.type("#settings-exportDirectory", exportDir, { clear: true });
    await app.click("label[for=settings-consent]");
    await choose(app, "#settings-language", "ja");
    await app.click(".settings-save");
    await waitForToast(app, "設定を保存しました");
    assert.equal(await app.execute("return document.querySelector('.field-error') === null"), true);

    assert.deepEqual(await app.invoke("get_settings"), {
      default_commission_rate: "0.0025",
      default_commission_minimum: "100",
      default_slippage_rate: "0.001",
      default_sizing_type: "FixedAmount",
      default_fixed_shares: null,
      default_fixed_amount: "500000",
      default_initial_cash: "3000000",
      export_directory: exportDir,
    });
    assert.equal(await app.invoke("get_sentry_consent"), false);
    assert.equal(await app.execute("return localStorage.getItem('kovalo-lang')"), "ja");

    await app.restart();
    await app.goto("#/settings");
    await app.find("#settings-fixedAmount");
    assert.equal(await app.text(".page-title"), "設定");
    const shown = await app.execute(
      "return ['commissionRate','commissionMinimum','sizingType','fixedAmount','initialCash','exportDirectory','consent','language']" +
        ".map((f) => { const el = document.getElementById('settings-' + f); return el.type === 'checkbox' ? el.checked : el.value; });",
    );
    assert.deepEqual(shown, ["0.0025", "100", "FixedAmount", "500000", "3000000", exportDir, false, "ja"]);
  });

  appTest("a failed save stores no language, while the consent that was written stays", () => app, async () => {
    await choose(app, "#settings-language", "en");
    await app.type("#settings-exportDirectory", path.join(exportDir, "missing"), { clear: true });
    await app.click("label[for=settings-consent]");
    await app.click(".settings-save");
    await waitForToast(app, "Failed to save settings");
    assert.equal(await app.execute("return localStorage.getItem('kovalo-lang')"), "ja");
    assert.equal(await app.invoke("get_sentry_consent"), true);
    assert.equal((await app.invoke("get_settings")).export_directory, exportDir);
  });

  appTest("without a network the manual update check shows its failure", () => app, async () => {
    await app.click(".settings-check-update");
    await waitForToast(app, "Update check failed", { timeout: 40000 });
    assert.equal(await app.execute("return document.querySelector('.modal-overlay') === null"), true);
    assert.equal(await app.execute("return document.querySelector('.settings-check-update').disabled"), false);
    // The updater answers the failure itself (no update host in this build,
    // or none reachable).
    const checked = await app.invokeRaw("plugin:updater|check", {});
    assert.ok("err" in checked && checked.err !== "The updater is not available", JSON.stringify(checked));
    assert.deepEqual(await app.invokeRaw("plugin:updater|download_and_install", { onEvent: 1, rid: 5 }), {
      err: "No update with resource id 5",
    });
  });
});
