// The window itself: its size and title, the page from our own scheme under
// the policy header, the command channel and the platform calls, and the
// refusal of everything that would leave our own pages.
import assert from "node:assert/strict";
import { readdir, readFile, writeFile } from "node:fs/promises";
import path from "node:path";
import { after, before } from "node:test";

import { BUILD_DIR, ORIGIN, PAGE_URL, appTest, startApp, waitFor } from "./harness.mjs";

const DIST = path.join(BUILD_DIR, "cmake/embed/dist");

let app;
before(async () => {
  app = await startApp({ env: { LANG: "C.UTF-8" } });
});
after(() => app?.quit());

// Loads a path of our own origin into a hidden frame and reports what the
// frame got.
function loadInFrame(pathname) {
  return app.executeAsync(
    `const [src, done] = arguments;
     const frame = document.createElement("iframe");
     frame.style.display = "none";
     frame.onload = () => {
       const doc = frame.contentDocument;
       const result = { type: doc.contentType, text: doc.documentElement.textContent,
                        title: doc.title, hasRoot: doc.getElementById("root") !== null };
       frame.remove();
       done(result);
     };
     frame.src = src;
     document.body.appendChild(frame);`,
    [ORIGIN + pathname],
  );
}

appTest("the window is titled Kovalo and opens at 1200 x 800", () => app, async () => {
  assert.equal(await app.title(), "Kovalo");
  const rect = await app.windowRect();
  assert.deepEqual([rect.width, rect.height], [1200, 800]);
  const viewport = await app.execute("return [window.innerWidth, window.innerHeight]");
  assert.deepEqual(viewport, [1200, 800]);
});

appTest("the page comes from our own scheme under the policy header only", () => app, async () => {
  // The shell routes by the hash (#/onboarding on a first start).
  assert.equal((await app.url()).split("#")[0], PAGE_URL);
  assert.equal(await app.execute("return document.documentElement.lang"), "ja");
  assert.equal(await app.execute("return document.querySelectorAll('meta[http-equiv]').length"), 0);
  // An inline script is refused, and the violation names the policy the
  // response header carried.
  const violation = await app.executeAsync(`const done = arguments[0];
    document.addEventListener("securitypolicyviolation",
      (e) => done({ directive: e.effectiveDirective, policy: e.originalPolicy }), { once: true });
    const s = document.createElement("script");
    s.textContent = "window.__inlineRan = true";
    document.head.appendChild(s);`);
  assert.match(violation.directive, /^script-src/);
  // connect-src names only the crash-report ingest host, or nothing when
  // the build has no crash-report DSN.
  assert.match(
    violation.policy,
    /^default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; font-src 'self'; connect-src ('none'|https:\/\/[A-Za-z0-9.:-]+)$/,
  );
  assert.equal(await app.execute("return window.__inlineRan === true"), false);
});

appTest("each embedded file is served decompressed; unknown paths get the page", () => app, async () => {
  const files = (await readdir(DIST, { recursive: true })).filter((f) => /\.(html|js|css)$/.test(f));
  assert.equal(files.length, 3);
  const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css" };
  for (const file of files) {
    const served = await loadInFrame("/" + file);
    assert.equal(served.type, types[path.extname(file)], file);
    if (!file.endsWith(".html")) assert.equal(served.text, await readFile(path.join(DIST, file), "utf8"), file);
    else assert.equal(served.title, "Kovalo");
  }
  for (const unknown of ["/assets/index-missing.js", "/INDEX.HTML", "/no/such/page"]) {
    const served = await loadInFrame(unknown);
    assert.equal(served.type, "text/html", unknown);
    assert.ok(served.hasRoot, unknown);
  }
});

appTest("the policy blocks a fetch to an outside address and shows a data: image", () => app, async () => {
  const fetched = await app.executeAsync(`const done = arguments[0];
    let directive = null;
    document.addEventListener("securitypolicyviolation", (e) => { directive = e.effectiveDirective; });
    fetch("https://example.com/").then(() => done({ fetched: true, directive }),
                                       (e) => setTimeout(() => done({ fetched: false, directive }), 0));`);
  assert.deepEqual(fetched, { fetched: false, directive: "connect-src" });
  const image = await app.executeAsync(`const done = arguments[0];
    const img = new Image();
    img.onload = () => done({ width: img.naturalWidth, height: img.naturalHeight });
    img.onerror = () => done("error");
    img.src = "data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw==";
    document.body.appendChild(img);`);
  assert.deepEqual(image, { width: 1, height: 1 });
});

appTest("health_check answers through the channel; a wrong or missing key is refused", () => app, async () => {
  const health = await app.invoke("health_check");
  assert.equal(health.ok, true);
  const refused = "The call carries no valid invoke key";
  assert.deepEqual(await app.invokeRaw("health_check", {}, { key: "0".repeat(32) }), { err: refused });
  assert.deepEqual(await app.invokeRaw("health_check", {}, { key: null }), { err: refused });
  assert.deepEqual(await app.invokeRaw("no_such_command"), { err: "Command no_such_command not found" });
  // The key cannot be replaced by the page's scripts.
  const key = await app.execute(`const k = window.__KOVALO_INVOKE_KEY__;
    try { window.__KOVALO_INVOKE_KEY__ = "x"; } catch {}
    return [k, window.__KOVALO_INVOKE_KEY__];`);
  assert.match(key[0], /^[0-9a-f]{32}$/);
  assert.equal(key[1], key[0]);
});

appTest("platform calls: the version, the opener's scope and the grant", () => app, async () => {
  assert.deepEqual(await app.invokeRaw("plugin:app|version"), { ok: "1.0.0" });
  assert.deepEqual(await app.invokeRaw("plugin:opener|open_url", { url: "file:///etc/passwd" }), {
    err: "Not allowed to open url file:///etc/passwd",
  });
  assert.deepEqual(await app.invokeRaw("plugin:window|set_title", { value: "x" }), {
    err: 'plugin:window|set_title not allowed on window "main"',
  });
  assert.equal(await app.title(), "Kovalo");
  const listen = await app.invokeRaw("plugin:event|listen", {
    event: "backtest:complete",
    target: { kind: "Any" },
    handler: 1,
  });
  assert.equal(typeof listen.ok, "number");
  assert.deepEqual(await app.invokeRaw("plugin:event|unlisten", { event: "backtest:complete", eventId: listen.ok }), {
    ok: null,
  });
  assert.ok("err" in (await app.invokeRaw("plugin:updater|check")));
});

appTest("navigation away from our pages and new windows do nothing", () => app, async () => {
  assert.equal(await app.execute("return window.open('https://example.com/')"), null);
  assert.equal(await app.execute("return window.open(location.href)"), null);
  await app.execute("window.__stillHere = true");
  for (const target of ["https://example.com/", "file:///etc/hostname"]) {
    await app.execute("location.href = arguments[0]", [target]);
    // A refused navigation leaves no trace but the page staying: watch it
    // for a while, then prove the page still answers.
    const until = Date.now() + 1000;
    await waitFor(async () => {
      const state = await app.execute("return [location.origin + location.pathname, window.__stillHere === true]");
      assert.deepEqual(state, [PAGE_URL, true], target);
      return Date.now() > until;
    });
  }
  assert.equal((await app.invoke("health_check")).ok, true);
});

appTest("navigator.language follows the locale and the theme is light", () => app, async () => {
  assert.equal(await app.execute("return navigator.language"), "en-US");
  assert.equal(await app.execute("return matchMedia('(prefers-color-scheme: dark)').matches"), false);
  assert.equal(await app.execute("return new Intl.NumberFormat().resolvedOptions().locale"), "en-US");
});

appTest("the harness types upper case and symbols, clicks, and uploads a file", () => app, async () => {
  await app.execute(`const form = document.createElement("div");
    form.id = "e2e-form";
    form.innerHTML = '<input id="e2e-text"><button id="e2e-button">ok</button><input id="e2e-file" type="file">';
    document.body.appendChild(form);
    document.getElementById("e2e-button").onclick = () => { window.__clicked = true; };`);
  await app.type("#e2e-text", "AAPL 7203.T x!y 日本株");
  assert.equal(await app.execute("return document.getElementById('e2e-text').value"), "AAPL 7203.T x!y 日本株");
  await app.click("#e2e-button");
  await app.waitForScript("return window.__clicked === true");
  const file = path.join(app.folders.root, "upload.csv");
  await writeFile(file, "Date,Close\n2024-01-02,1\n");
  await app.upload("#e2e-file", file);
  const uploaded = await app.executeAsync(`const done = arguments[0];
    const f = document.getElementById("e2e-file").files[0];
    f.text().then((text) => done({ name: f.name, text }));`);
  assert.deepEqual(uploaded, { name: "upload.csv", text: "Date,Close\n2024-01-02,1\n" });
  await app.execute("document.getElementById('e2e-form').remove()");
});

appTest("the folder dialog opens, and closing it unchosen answers null", () => app, async () => {
  const answer = app.invokeRaw("plugin:dialog|open", {
    options: { directory: true, multiple: false, title: "E2E folder" },
  });
  await waitFor(() => app.requestClose("E2E folder"), { message: "the folder dialog" });
  assert.deepEqual(await answer, { ok: null });
  assert.equal((await app.invoke("health_check")).ok, true);
});
