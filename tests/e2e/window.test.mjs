// The window itself: its size and title, the page from our own scheme under
// the policy header, the command channel and the platform calls.
import assert from "node:assert/strict";
import { after, before } from "node:test";

import { ORIGIN, appTest, startApp } from "./harness.mjs";

let app;
before(async () => {
  app = await startApp({ env: { LANG: "C.UTF-8" } });
});
after(() => app?.quit());

appTest("health_check answers through the channel", () => app, async () => {
  const health = await app.invoke("health_check");
  assert.equal(health.ok, true);
});
