import { describe, expect, it, vi } from "vitest";
import { RunFollower, type Listen, type RunEnding } from "./runFollower";
import type { RunBacktestRequest } from "./buildRunRequest";

const request = { name: "r" } as RunBacktestRequest;

// A scripted event channel: subscriptions resolve only when the test says so,
// and events are delivered to whoever is subscribed at that moment.
function scriptedEvents() {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const pending: { event: string; resolve: () => void; reject: (e: unknown) => void }[] = [];
  const log: string[] = [];
  const listen: Listen = (event, handler) =>
    new Promise((resolve, reject) => {
      log.push(`listen ${event}`);
      pending.push({
        event,
        resolve: () => {
          const set = handlers.get(event) ?? new Set();
          set.add(handler as (p: unknown) => void);
          handlers.set(event, set);
          resolve(() => {
            log.push(`unlisten ${event}`);
            set.delete(handler as (p: unknown) => void);
          });
        },
        reject,
      });
    });
  return {
    listen,
    log,
    async acknowledgeAll() {
      while (pending.length > 0) {
        pending.shift()!.resolve();
        await Promise.resolve();
        await Promise.resolve();
      }
    },
    acknowledgeNext() {
      pending.shift()!.resolve();
    },
    rejectNext(error: unknown) {
      pending.shift()!.reject(error);
    },
    emit(event: string, payload: unknown) {
      for (const handler of handlers.get(event) ?? []) handler(payload);
    },
    subscribed: () => [...handlers.values()].reduce((n, s) => n + s.size, 0),
  };
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("RunFollower", () => {
  it("subscribes to the three events one after the other, and starts only then", async () => {
    const events = scriptedEvents();
    const start = vi.fn(() => Promise.resolve(5));
    const follower = new RunFollower(events.listen, start, () => {});
    const begun = follower.begin(request);
    await flush();
    expect(events.log).toEqual(["listen backtest:complete"]);
    expect(start).not.toHaveBeenCalled();
    await events.acknowledgeAll();
    await begun;
    expect(events.log).toEqual(["listen backtest:complete", "listen backtest:cancelled", "listen backtest:error"]);
    expect(start).toHaveBeenCalledWith(request);
  });

  it("a completion that arrives before the start's answer opens the result once the id is known", async () => {
    const events = scriptedEvents();
    const answer = deferred<number>();
    const endings: RunEnding[] = [];
    const follower = new RunFollower(events.listen, () => answer.promise, (e) => endings.push(e));
    const begun = follower.begin(request);
    await events.acknowledgeAll();
    events.emit("backtest:complete", { backtest_id: 41, detail: { backtest: { id: 41 } } });
    expect(endings).toEqual([]);
    answer.resolve(41);
    await begun;
    expect(endings).toEqual([{ kind: "complete", resultId: 41 }]);
    expect(events.subscribed()).toBe(0);
  });

  it("an early event of another run is held, then ignored; the run's own ending still counts", async () => {
    const events = scriptedEvents();
    const answer = deferred<number>();
    const endings: RunEnding[] = [];
    const follower = new RunFollower(events.listen, () => answer.promise, (e) => endings.push(e));
    const begun = follower.begin(request);
    await events.acknowledgeAll();
    events.emit("backtest:cancelled", { backtest_id: 3 });
    answer.resolve(42);
    await begun;
    expect(endings).toEqual([]);
    events.emit("backtest:error", { backtest_id: 7, error: "another run" });
    expect(endings).toEqual([]);
    expect(follower.currentRunId).toBe(42);
    events.emit("backtest:cancelled", { backtest_id: 42 });
    expect(endings).toEqual([{ kind: "cancelled" }]);
    expect(follower.currentRunId).toBeNull();
    expect(events.subscribed()).toBe(0);
  });

  it("an error ending carries the payload's text", async () => {
    const events = scriptedEvents();
    const endings: RunEnding[] = [];
    const follower = new RunFollower(events.listen, () => Promise.resolve(9), (e) => endings.push(e));
    const begun = follower.begin(request);
    await events.acknowledgeAll();
    await begun;
    events.emit("backtest:error", { backtest_id: 9, error: "Insufficient data: 30 bars" });
    expect(endings).toEqual([{ kind: "error", text: "Insufficient data: 30 bars" }]);
  });

  it("a refused start ends the run with the back end's text and drops the subscriptions", async () => {
    const events = scriptedEvents();
    const endings: RunEnding[] = [];
    const follower = new RunFollower(events.listen, () => Promise.reject("Name exceeds maximum length of 100 characters"), (e) => endings.push(e));
    const begun = follower.begin(request);
    await events.acknowledgeAll();
    await begun;
    expect(endings).toEqual([{ kind: "failed", text: "Name exceeds maximum length of 100 characters" }]);
    expect(events.subscribed()).toBe(0);
  });

  it("a failed subscription drops those already made and never starts", async () => {
    const events = scriptedEvents();
    const start = vi.fn(() => Promise.resolve(1));
    const endings: RunEnding[] = [];
    const follower = new RunFollower(events.listen, start, (e) => endings.push(e));
    const begun = follower.begin(request);
    await flush();
    events.acknowledgeNext();
    await flush();
    events.rejectNext("listener refused");
    await begun;
    expect(start).not.toHaveBeenCalled();
    expect(endings).toEqual([{ kind: "failed", text: "listener refused" }]);
    expect(events.log).toEqual(["listen backtest:complete", "listen backtest:cancelled", "unlisten backtest:complete"]);
    expect(events.subscribed()).toBe(0);
  });

  it("after the page is left nothing reaches it, and the subscriptions are gone", async () => {
    const events = scriptedEvents();
    const answer = deferred<number>();
    const endings: RunEnding[] = [];
    const follower = new RunFollower(events.listen, () => answer.promise, (e) => endings.push(e));
    const begun = follower.begin(request);
    await events.acknowledgeAll();
    follower.dispose();
    expect(events.subscribed()).toBe(0);
    events.emit("backtest:complete", { backtest_id: 8, detail: { backtest: { id: 8 } } });
    answer.resolve(8);
    await begun;
    expect(endings).toEqual([]);
  });
});
