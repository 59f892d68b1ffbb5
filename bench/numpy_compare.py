#!/usr/bin/python3
"""The benchmark composition as a numpy/pandas user would write it, timed
beside Kovalo's engine on the same bars.

    bench/numpy_compare.py [--bench build/default/bench_engine_run] [--bars 10000]

Writes a fixed-seed random walk of daily bars (prices of two decimals) to a
CSV file, runs MovingAverageCross(25, 75), BollingerBands(20, 2) and
Macd(12, 26, 9) under Majority over it in double precision, and a long-only
bar loop with the benchmark's costs (all-in sizing in lots of 100, 0.1 %
commission with a minimum of 100, 0.05 % slippage, stop-loss 5 %,
take-profit 10 %) and the usual metrics. Kovalo's bench_engine_run reads the
same file (KOVALO_BENCH_BARS) and writes its combined signals
(KOVALO_BENCH_SIGNALS); the script reports whether the signals agree bar for
bar and the median times of five runs of each, side by side.

The bar loop here is simpler than Kovalo's (no short positions, no pending
orders), so the numpy time is a lower bound for a faithful version.
Needs Debian's python3-numpy and python3-pandas; for the benchmark only.
"""

import argparse
import datetime
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import pandas as pd


def generate_bars(path, count, seed=20240101):
    """A random walk: each day's open moves from the last close, the close
    from the open, high and low a little beyond both; weekdays only."""
    rng = np.random.default_rng(seed)
    moves = rng.normal(0.0, 0.015, size=(count, 2))
    intraday = rng.uniform(0.0, 0.01, size=(count, 2))
    date = datetime.date(1985, 1, 4)
    previous = 150000  # cents
    with open(path, "w") as out:
        out.write("date,open,high,low,close,volume\n")
        for i in range(count):
            def move(frm, fraction):
                return max(100, frm + int(frm * fraction))
            o = move(previous, moves[i, 0] / 4)
            c = move(o, moves[i, 1])
            h = move(max(o, c), intraday[i, 0])
            lo = max(1, move(min(o, c), -intraday[i, 1]))
            out.write(f"{date.isoformat()},{o / 100:.2f},{h / 100:.2f},{lo / 100:.2f},{c / 100:.2f},{100000 + i}\n")
            previous = c
            date += datetime.timedelta(days=3 if date.weekday() == 4 else 1)


def ema(values, period):
    """Seeded with the simple average of the first `period` values."""
    out = np.full(len(values), np.nan)
    if period > len(values):
        return out
    seed = values[:period].mean()
    tail = pd.Series(np.concatenate(([seed], values[period:])))
    out[period - 1:] = tail.ewm(alpha=2.0 / (period + 1), adjust=False).mean().to_numpy()
    return out


def crossings(buy_now, buy_before, sell_now, sell_before, present):
    """+1 for a buy, -1 for a sell, 0 for hold; bar 0 never signals and a
    buy is tested first."""
    signal = np.zeros(len(present), dtype=np.int8)
    both = present[1:] & present[:-1]
    buy = both & buy_now[1:] & buy_before[:-1]
    sell = both & ~buy & sell_now[1:] & sell_before[:-1]
    signal[1:][buy] = 1
    signal[1:][sell] = -1
    return signal


def signals(frame):
    close = frame["close"].to_numpy()
    series = frame["close"]
    short = series.rolling(25).mean().to_numpy()
    long_ = series.rolling(75).mean().to_numpy()
    ma = crossings(short > long_, short <= long_, short < long_, short >= long_, ~np.isnan(long_))

    mean = series.rolling(20).mean()
    sd = series.rolling(20).std(ddof=0)
    upper = (mean + 2 * sd).to_numpy()
    lower = (mean - 2 * sd).to_numpy()
    bands = crossings(close <= lower, close > lower, close >= upper, close < upper, ~np.isnan(upper))

    macd_line = ema(close, 12) - ema(close, 26)
    present = ~np.isnan(macd_line)
    signal_line = np.full(len(close), np.nan)
    signal_line[present] = ema(macd_line[present], 9)
    hist = macd_line - signal_line
    macd = crossings(hist > 0, hist <= 0, hist < 0, hist >= 0, ~np.isnan(hist))

    stacked = np.vstack([ma, bands, macd])
    buys = (stacked == 1).sum(axis=0)
    sells = (stacked == -1).sum(axis=0)
    combined = np.where(sells > 1, -1, np.where(buys > 1, 1, 0))
    return combined


def simulate(frame, combined, cash=10_000_000.0):
    """Long only: a signal fills at the next bar's open; stops at 5 % below
    and 10 % above the entry, at the open when the bar opens beyond them."""
    opens = frame["open"].to_numpy()
    highs = frame["high"].to_numpy()
    lows = frame["low"].to_numpy()
    closes = frame["close"].to_numpy()
    quantity, entry, pending = 0, 0.0, 0
    equity = np.empty(len(closes))
    profits = []

    def costs(q, price):
        return max(q * price * 0.001, 100.0) + q * price * 0.0005

    for i in range(len(closes)):
        if quantity > 0:
            stop, target = entry * 0.95, entry * 1.10
            exit_price = None
            if opens[i] <= stop or opens[i] >= target:
                exit_price = opens[i]
            elif lows[i] <= stop:
                exit_price = stop
            elif highs[i] >= target:
                exit_price = target
            if exit_price is not None:
                cash += quantity * exit_price - costs(quantity, exit_price)
                profits.append(quantity * (exit_price - entry) - 2 * costs(quantity, entry))
                quantity, pending = 0, 0
        if pending == 1 and quantity == 0:
            lots = int(cash / (opens[i] * 1.0015) // 100) * 100
            if lots > 0:
                quantity, entry = lots, opens[i]
                cash -= lots * entry + costs(lots, entry)
        elif pending == -1 and quantity > 0:
            cash += quantity * opens[i] - costs(quantity, opens[i])
            profits.append(quantity * (opens[i] - entry) - 2 * costs(quantity, entry))
            quantity = 0
        pending = combined[i]
        equity[i] = cash + quantity * closes[i]
    return equity, np.array(profits)


def metrics(frame, equity, profits, initial=10_000_000.0):
    days = (frame["date"].iloc[-1] - frame["date"].iloc[0]).days
    returns = np.diff(equity) / equity[:-1]
    peak = np.maximum.accumulate(equity)
    wins, losses = profits[profits > 0], profits[profits < 0]
    return {
        "total_return": equity[-1] / initial - 1,
        "cagr": (equity[-1] / initial) ** (365.25 / days) - 1 if days > 0 else 0.0,
        "max_drawdown": ((equity - peak) / peak).min(),
        "sharpe": returns.mean() / returns.std(ddof=1) * np.sqrt(252) if returns.std(ddof=1) > 1e-15 else 0.0,
        "win_rate": len(wins) / len(profits) if len(profits) else 0.0,
        "profit_factor": wins.sum() / -losses.sum() if len(losses) else 0.0,
    }


def run_numpy(path):
    frame = pd.read_csv(path, parse_dates=["date"])
    start = time.perf_counter()
    combined = signals(frame)
    equity, profits = simulate(frame, combined)
    result = metrics(frame, equity, profits)
    result["trades"] = len(profits)
    return time.perf_counter() - start, combined, result


def run_kovalo(bench, path, signals_path):
    env = dict(os.environ, KOVALO_BENCH_BARS=path, KOVALO_BENCH_SIGNALS=signals_path)
    out = subprocess.run(
        [bench, "--benchmark_filter=^BM_EngineRun$", "--benchmark_repetitions=5", "--benchmark_format=json"],
        env=env, check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type") == "iteration"]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    return statistics.median(b["real_time"] * scale[b["time_unit"]] for b in runs)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bench", default="build/default/bench_engine_run")
    parser.add_argument("--bars", type=int, default=10000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "bars.csv")
        signals_path = os.path.join(tmp, "signals.txt")
        generate_bars(path, args.bars)
        numpy_times = []
        for _ in range(5):
            elapsed, combined, result = run_numpy(path)
            numpy_times.append(elapsed)
        kovalo = run_kovalo(args.bench, path, signals_path)
        with open(signals_path) as f:
            theirs = np.array([{"B": 1, "S": -1, "H": 0}[c] for c in f.read().strip()])
    differ = int((theirs != combined).sum()) if len(theirs) == len(combined) else -1
    numpy_median = statistics.median(numpy_times)
    print(f"bars: {args.bars}")
    print(f"signals differing from Kovalo's: {differ} of {len(combined)}")
    print(f"numpy/pandas: {numpy_median * 1e3:.2f} ms (median of 5)")
    print(f"Kovalo:       {kovalo * 1e3:.2f} ms (median of 5)")
    print(f"numpy time / Kovalo time: {numpy_median / kovalo:.2f} (goal: 2.0 or more)")
    print("numpy metrics:", {k: round(float(v), 6) for k, v in result.items()})
    return 0 if differ == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
