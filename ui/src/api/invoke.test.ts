import { afterEach, describe, expect, it, vi } from "vitest";
import { deliverNativeEvent, listen } from "./events";
import { invoke } from "./invoke";
import { appVersion, checkForUpdate, downloadAndInstallUpdate, openExternalUrl, openFolderDialog, restartApp } from "./platform";

type Message = { cmd: string; key: string; args: string };

function fakeChannel(answer: (message: Message) => unknown) {
  const posted: Message[] = [];
  window.__KOVALO_INVOKE_KEY__ = "0123456789abcdef0123456789abcdef";
  window.webkit = {
    messageHandlers: {
      kovalo: {
        postMessage: vi.fn(async (message: unknown) => {
          posted.push(message as Message);
          return answer(message as Message);
        }),
      },
    },
  };
  return posted;
}

afterEach(() => {
  delete window.webkit;
  delete window.__KOVALO_INVOKE_KEY__;
});

describe("invoke", () => {
  it("sends the name, the key and the arguments as JSON, and resolves with the value", async () => {
    const posted = fakeChannel(() => ({ ok: { id: 7 } }));
    await expect(invoke("get_backtest_detail", { backtestId: 7 })).resolves.toEqual({ id: 7 });
    expect(posted).toEqual([
      { cmd: "get_backtest_detail", key: "0123456789abcdef0123456789abcdef", args: '{"backtestId":7}' },
    ]);
  });

  it("rejects with the plain error string", async () => {
    fakeChannel(() => ({ err: "Backtest with id 7 not found" }));
    await expect(invoke("get_backtest_detail", { backtestId: 7 })).rejects.toBe("Backtest with id 7 not found");
  });

  it("turns a rejected message into its text", async () => {
    fakeChannel(() => {
      throw new Error("handler gone");
    });
    await expect(invoke("list_backtests")).rejects.toBe("handler gone");
  });

  it("opens an outside link through the opener with no handler named", async () => {
    const posted = fakeChannel(() => ({ ok: null }));
    await openExternalUrl("https://example.com/help");
    expect(posted[0].cmd).toBe("plugin:opener|open_url");
    expect(JSON.parse(posted[0].args)).toEqual({ url: "https://example.com/help" });
  });
});

describe("events", () => {
  it("registers with the native side, delivers by name, and unlistens", async () => {
    const posted = fakeChannel((message) => ({ ok: message.cmd === "plugin:event|listen" ? 41 : null }));
    const seen: unknown[] = [];
    const unlisten = await listen<{ backtest_id: number }>("backtest:complete", (payload) => seen.push(payload));
    const listenArgs = JSON.parse(posted[0].args);
    expect(posted[0].cmd).toBe("plugin:event|listen");
    expect(listenArgs).toMatchObject({ event: "backtest:complete", target: { kind: "Any" } });
    expect(typeof listenArgs.handler).toBe("number");

    window.__KOVALO_EVENT__!("backtest:complete", { backtest_id: 3 });
    deliverNativeEvent("backtest:error", { backtest_id: 3 });
    expect(seen).toEqual([{ backtest_id: 3 }]);

    unlisten();
    unlisten();
    deliverNativeEvent("backtest:complete", { backtest_id: 4 });
    expect(seen).toHaveLength(1);
    const unlistens = posted.filter((m) => m.cmd === "plugin:event|unlisten");
    expect(unlistens.map((m) => JSON.parse(m.args))).toEqual([{ event: "backtest:complete", eventId: 41 }]);
  });

  it("rejects and keeps nothing when the native side refuses the listener", async () => {
    fakeChannel(() => ({ err: "not allowed" }));
    const handler = vi.fn();
    await expect(listen("backtest:cancelled", handler)).rejects.toBe("not allowed");
    deliverNativeEvent("backtest:cancelled", {});
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("platform calls", () => {
  it("sends each platform call under its granted name", async () => {
    const update = { available: true, version: "1.1.0", body: "", rid: 12 };
    const answers: Record<string, unknown> = {
      "plugin:app|version": "1.0.0",
      "plugin:dialog|open": "/home/user/exports",
      "plugin:updater|check": update,
    };
    const posted = fakeChannel((message) => ({ ok: answers[message.cmd] ?? null }));
    expect(await appVersion()).toBe("1.0.0");
    expect(await openFolderDialog()).toBe("/home/user/exports");
    expect(await checkForUpdate()).toEqual(update);
    await downloadAndInstallUpdate(() => {});
    await restartApp();
    expect(posted.map((m) => [m.cmd, JSON.parse(m.args)])).toEqual([
      ["plugin:app|version", {}],
      ["plugin:dialog|open", { options: { directory: true, multiple: false } }],
      ["plugin:updater|check", {}],
      ["plugin:updater|download_and_install", { onEvent: expect.any(Number), rid: 12 }],
      ["plugin:process|restart", {}],
    ]);
  });

  it.each([
    ["no newer version", null],
    ["an entry that is not available", { available: false, version: "1.0.0", rid: 3 }],
  ])("finds no update for %s", async (_name, answer) => {
    fakeChannel(() => ({ ok: answer }));
    expect(await checkForUpdate()).toBeNull();
  });
});
