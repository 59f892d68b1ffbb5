// A small W3C WebDriver client over fetch: just the endpoints the end-to-end
// tests use. Errors carry the driver's own error name and message.

export class WebDriverError extends Error {
  constructor(status, error, message) {
    super(`${error}: ${message} (HTTP ${status})`);
    this.status = status;
    this.error = error;
  }
}

// The W3C key codes used with key actions.
export const Key = Object.freeze({
  SHIFT: "\uE008",
  ENTER: "\uE007",
  TAB: "\uE004",
  ESCAPE: "\uE00C",
  BACKSPACE: "\uE003",
  CONTROL: "\uE009",
});

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

export class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities, { timeout } = {}) {
    const value = await request(base, "POST", "/session", { capabilities }, { timeout });
    return new WebDriverSession(base, value.sessionId);
  }

  command(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  execute(script, args = []) {
    return this.command("POST", "/execute/sync", { script, args });
  }
  executeAsync(script, args = []) {
    return this.command("POST", "/execute/async", { script, args });
  }
  async findElement(css, from) {
    const path = from ? `/element/${from}/element` : "/element";
    const value = await this.command("POST", path, { using: "css selector", value: css });
    return value[ELEMENT];
  }
  async findElements(css, from) {
    const path = from ? `/element/${from}/elements` : "/elements";
    const value = await this.command("POST", path, { using: "css selector", value: css });
    return value.map((e) => e[ELEMENT]);
  }
  elementText(id) {
    return this.command("GET", `/element/${id}/text`);
  }
  elementClick(id) {
    return this.command("POST", `/element/${id}/click`, {});
  }
  elementClear(id) {
    return this.command("POST", `/element/${id}/clear`, {});
  }
  elementSendKeys(id, text) {
    return this.command("POST", `/element/${id}/value`, { text });
  }
  performActions(actions) {
    return this.command("POST", "/actions", { actions });
  }
  releaseActions() {
    return this.command("DELETE", "/actions");
  }
  windowRect() {
    return this.command("GET", "/window/rect");
  }
  setWindowRect(rect) {
    return this.command("POST", "/window/rect", rect);
  }
  title() {
    return this.command("GET", "/title");
  }
  url() {
    return this.command("GET", "/url");
  }
  navigate(url) {
    return this.command("POST", "/url", { url });
  }
  screenshot() {
    return this.command("GET", "/screenshot");
  }
  closeWindow() {
    return this.command("DELETE", "/window");
  }
  delete() {
    return request(this.base, "DELETE", `/session/${this.id}`);
  }
}

export function elementReference(id) {
  return { [ELEMENT]: id };
}

export async function request(base, method, path, body, { timeout } = {}) {
  const response = await fetch(base + path, {
    method,
    signal: timeout ? AbortSignal.timeout(timeout) : undefined,
    headers: body === undefined ? {} : { "Content-Type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let parsed;
  try {
    parsed = text ? JSON.parse(text) : {};
  } catch {
    throw new WebDriverError(response.status, "invalid response", text.slice(0, 200));
  }
  const value = parsed.value;
  if (!response.ok || (value && typeof value === "object" && "error" in value && value.error)) {
    throw new WebDriverError(response.status, value?.error ?? "unknown error", value?.message ?? text.slice(0, 200));
  }
  return value ?? null;
}
