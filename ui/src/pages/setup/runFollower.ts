// Follows one background run from the page: subscribe to its three possible
// endings, start it, and match the ending to it by id. The ending may arrive
// before start_backtest has answered with the id (the job can finish first),
// so an event that comes while the id is unknown is kept and judged once the
// id is known. An ending of another run (one started on an earlier visit) is
// ignored.
import type { CancelledPayload, CompletePayload, ErrorPayload } from "./types";
import type { RunBacktestRequest } from "./buildRunRequest";

export type RunEnding =
  | { kind: "complete"; resultId: number }
  | { kind: "cancelled" }
  | { kind: "error"; text: string }
  // The subscription or the start itself failed; no run is followed.
  | { kind: "failed"; text: string };

export type Listen = <T>(event: string, handler: (payload: T) => void) => Promise<() => void>;

type Arrival =
  | { event: "backtest:complete"; payload: CompletePayload }
  | { event: "backtest:cancelled"; payload: CancelledPayload }
  | { event: "backtest:error"; payload: ErrorPayload };

export const RUN_EVENTS = ["backtest:complete", "backtest:cancelled", "backtest:error"] as const;

function errorText(error: unknown): string {
  return typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
}

export class RunFollower {
  private runId: number | null = null;
  private idKnown = false;
  private pending: Arrival | null = null;
  private unsubscribe: (() => void) | null = null;
  private active = false;

  constructor(
    private readonly listen: Listen,
    private readonly start: (request: RunBacktestRequest) => Promise<number>,
    private readonly onEnd: (ending: RunEnding) => void,
  ) {}

  get currentRunId(): number | null {
    return this.runId;
  }

  async begin(request: RunBacktestRequest): Promise<void> {
    this.runId = null;
    this.idKnown = false;
    this.pending = null;
    this.active = true;
    const held: (() => void)[] = [];
    try {
      // One after the other: a run is started only once all three are in place.
      for (const event of RUN_EVENTS) {
        held.push(await this.listen<Arrival["payload"]>(event, (payload) => this.arrive({ event, payload } as Arrival)));
      }
    } catch (error) {
      for (const drop of held) drop();
      if (this.active) this.finish({ kind: "failed", text: errorText(error) });
      return;
    }
    if (!this.active) {
      for (const drop of held) drop();
      return;
    }
    this.dropSubscriptions();
    this.unsubscribe = () => held.forEach((drop) => drop());

    let id: number;
    try {
      id = await this.start(request);
    } catch (error) {
      if (this.active) this.finish({ kind: "failed", text: errorText(error) });
      return;
    }
    if (!this.active) return;
    this.runId = id;
    this.idKnown = true;
    const pending = this.pending;
    this.pending = null;
    if (pending) this.arrive(pending);
  }

  // The page is left: nothing more reaches it. The run itself goes on.
  dispose(): void {
    this.active = false;
    this.pending = null;
    this.dropSubscriptions();
  }

  private arrive(arrival: Arrival): void {
    if (!this.active) return;
    if (!this.idKnown) {
      this.pending = arrival;
      return;
    }
    if (arrival.payload.backtest_id !== this.runId) return;
    switch (arrival.event) {
      case "backtest:complete":
        this.finish({ kind: "complete", resultId: arrival.payload.detail.backtest.id });
        break;
      case "backtest:cancelled":
        this.finish({ kind: "cancelled" });
        break;
      case "backtest:error":
        this.finish({ kind: "error", text: arrival.payload.error });
        break;
    }
  }

  private finish(ending: RunEnding): void {
    this.dropSubscriptions();
    this.runId = null;
    this.idKnown = false;
    this.active = false;
    this.onEnd(ending);
  }

  private dropSubscriptions(): void {
    const drop = this.unsubscribe;
    this.unsubscribe = null;
    drop?.();
  }
}
