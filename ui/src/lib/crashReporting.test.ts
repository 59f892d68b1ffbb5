import type { Breadcrumb, ErrorEvent } from "@sentry/browser";
import { beforeEach, describe, expect, it, vi } from "vitest";

const init = vi.fn();
const captureException = vi.fn();
vi.mock("@sentry/browser", () => ({ init, captureException }));

async function load() {
  vi.resetModules();
  return import("./crashReporting");
}

describe("the event hook", () => {
  it.each([
    ["a price key", { ClosePrice: 123.4 }, { ClosePrice: "[filtered]" }],
    ["an instrument key", { instrument_id: 7 }, { instrument_id: "[filtered]" }],
    ["a key word inside a longer key", { allow_short: true, Opened: "x" }, { allow_short: "[filtered]", Opened: "[filtered]" }],
    ["a Windows path under a neutral key", { count: "C:\\Users\\taro\\prices.csv" }, { count: "[filtered]" }],
    ["a database file name", { count: "x.db" }, { count: "[filtered]" }],
    ["a number under a neutral key", { count: 42 }, { count: 42 }],
    ["a text without a marker", { name: "import", user: "u" }, { name: "import", user: "u" }],
    ["a path marker in another case", { where: "/users/x" }, { where: "/users/x" }],
    [
      "nested lists and objects",
      { context: [{ Price: 1, name: "x" }, ["/home/taro/a", null, false]] },
      { context: [{ Price: "[filtered]", name: "x" }, ["[filtered]", null, false]] },
    ],
  ])("extra data: %s", async (_shows, extra, expected) => {
    const { scrubEvent } = await load();
    const event = scrubEvent({ type: undefined, extra } as ErrorEvent);
    expect(event.extra).toEqual(expected);
    expect(Object.keys(event.extra!)).toEqual(Object.keys(extra));
  });

  it("filters exception texts and the message that name a path, and keeps the rest", async () => {
    const { scrubEvent } = await load();
    const event = scrubEvent({
      type: undefined,
      message: "cannot open /home/taro/kovalo.db",
      exception: {
        values: [
          { type: "Error", value: "ENOENT /Users/hanako/Library/prices.csv" },
          { type: "TypeError", value: "Database error" },
        ],
      },
      tags: { page: "/settings" },
    } as ErrorEvent);
    expect(event.exception?.values?.map((e) => e.value)).toEqual(["[filtered]", "Database error"]);
    expect(event.exception?.values?.[0].type).toBe("Error");
    expect(event.message).toBe("[filtered]");
    expect(event.tags).toEqual({ page: "/settings" });
    expect(scrubEvent({ type: undefined, message: "Render failed" } as ErrorEvent).message).toBe("Render failed");
  });
});

describe("the breadcrumb hook", () => {
  it.each([
    ["a fetch to the command channel", { category: "fetch", data: { url: "ipc://localhost/get_settings" } }, null],
    ["a fetch to the shell's http channel", { category: "fetch", data: { url: "http://ipc.localhost/run_backtest" } }, null],
    ["console output", { category: "console", message: "close 1234.5 at /home/taro", data: { arguments: [1] } }, null],
    [
      "another fetch, its data scrubbed",
      { category: "fetch", data: { url: "https://example.com/a", status_code: 200, token: "t" } },
      { category: "fetch", data: { url: "https://example.com/a", status_code: 200, token: "[filtered]" } },
    ],
    [
      "a navigation keeps its place and message",
      { category: "navigation", message: "/home/ in the text", data: { from: "/", to: "/settings" } },
      { category: "navigation", message: "/home/ in the text", data: { from: "/", to: "/settings" } },
    ],
    ["a click without data", { category: "ui.click", message: "button.btn" }, { category: "ui.click", message: "button.btn" }],
  ])("%s", async (_shows, breadcrumb, expected) => {
    const { scrubBreadcrumb } = await load();
    expect(scrubBreadcrumb(breadcrumb as Breadcrumb)).toEqual(expected);
  });
});

describe("startCrashReporting", () => {
  beforeEach(() => {
    init.mockReset();
    vi.stubEnv("VITE_KOVALO_CRASH_REPORT_DSN", "https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/42");
  });

  it("never starts the client when the consent is off", async () => {
    const { startCrashReporting } = await load();
    await startCrashReporting(async () => false);
    expect(init).not.toHaveBeenCalled();
  });

  it.each([
    ["given", async () => true],
    ["not readable", async () => Promise.reject("A database error occurred")],
  ])("starts the client with its options when the consent is %s", async (_shows, consent) => {
    const { startCrashReporting, scrubEvent, scrubBreadcrumb } = await load();
    await startCrashReporting(consent);
    expect(init).toHaveBeenCalledTimes(1);
    expect(init.mock.calls[0][0]).toEqual({
      dsn: "https://0123456789abcdef0123456789abcdef@o1.ingest.example.io/42",
      environment: "production",
      release: "kovalo@0.1.0",
      sampleRate: 1,
      beforeSend: scrubEvent,
      beforeBreadcrumb: scrubBreadcrumb,
    });
  });

  it("starts nothing without a crash-report address, and swallows a client that fails", async () => {
    vi.stubEnv("VITE_KOVALO_CRASH_REPORT_DSN", "");
    let { startCrashReporting } = await load();
    const consent = vi.fn(async () => true);
    await startCrashReporting(consent);
    expect(init).not.toHaveBeenCalled();

    vi.stubEnv("VITE_KOVALO_CRASH_REPORT_DSN", "https://k@o1.ingest.example.io/1");
    init.mockImplementation(() => {
      throw new Error("bad DSN");
    });
    ({ startCrashReporting } = await load());
    await expect(startCrashReporting(consent)).resolves.toBeUndefined();
  });

  it("hands a render failure with its component stack to a started client only", async () => {
    captureException.mockReset();
    let { startCrashReporting, captureRenderError } = await load();
    await startCrashReporting(async () => false);
    captureRenderError(new Error("render failed"), "\n    in Broken");
    expect(captureException).not.toHaveBeenCalled();

    ({ startCrashReporting, captureRenderError } = await load());
    await startCrashReporting(async () => true);
    const failure = new Error("render failed");
    captureRenderError(failure, "\n    in Broken");
    expect(captureException).toHaveBeenCalledWith(failure, {
      contexts: { react: { componentStack: "\n    in Broken" } },
    });
  });
});
