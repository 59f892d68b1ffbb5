// What the dashboard shows: how many instruments are stored and the latest run.

export interface BacktestRow {
  id: number;
  name: string;
  status: string;
  created_at: string;
}

// Stored time stamps share one fixed-width form, so text order is time order.
export function latestBacktest<T extends { created_at: string }>(backtests: readonly T[]): T | null {
  let latest: T | null = null;
  for (const run of backtests) {
    if (latest === null || run.created_at > latest.created_at) latest = run;
  }
  return latest;
}
