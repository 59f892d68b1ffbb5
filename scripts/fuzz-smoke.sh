#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/*_fuzz.cpp) with clang in build/fuzz and
# runs each for a short fixed time on its seed corpus under fuzz/corpus/.
#   scripts/fuzz-smoke.sh [SECONDS]     (default 20 per target)
# New inputs found go to build/fuzz/corpus/<target>, never into the repository.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
dir="$root/build/fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -G Ninja -DKOVALO_DEPS_DIR="$root/build/deps" \
  -DKOVALO_FUZZ=ON -DKOVALO_BENCH=OFF >/dev/null
cmake --build "$dir" --target fuzz_all -- -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
status=0
for src in "$root"/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  seeds="$root/fuzz/corpus/${name%_fuzz}"
  work="$dir/corpus/${name%_fuzz}"
  mkdir -p "$work"
  args=("$work")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "== $name (${seconds}s)"
  if ! "$dir/fuzz/$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$dir/$name-" "${args[@]}" 2>"$dir/$name.log"; then
    echo "$name failed; see $dir/$name.log and the crash input $dir/$name-*" >&2
    status=1
  fi
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$dir/$name.log" || true
done
exit $status
