#!/usr/bin/env bash
# Builds everything and runs every test: the front end's type check and unit
# tests, the normal build, the keyring integration test against a private
# gnome-keyring, the end-to-end tests of the real window under Xvfb, all
# native tests again under AddressSanitizer + UndefinedBehaviorSanitizer, and
# a short run of each fuzzer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
./scripts/setup.sh
jobs=$(nproc)

echo "== front end: type check and unit tests"
(cd ui && npm ci --no-audit --no-fund && npx tsc --noEmit && npx vitest run)

./scripts/build.sh build/default -DCMAKE_BUILD_TYPE=RelWithDebInfo
./scripts/build.sh build/asan -DCMAKE_BUILD_TYPE=Debug -DKOVALO_SANITIZE=ON -DKOVALO_BENCH=OFF

run_suite() {  # run_suite BUILD_DIR
  local dir=$1
  echo "== unit and integration tests ($dir)"
  ctest --test-dir "$dir" -LE keyring --output-on-failure -j"$jobs"
  echo "== keyring tests ($dir)"
  ./scripts/with-keyring.sh ctest --test-dir "$dir" -L keyring --output-on-failure --no-tests=ignore
}

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build/default
echo "== end-to-end tests of the window (build/default)"
KOVALO_BUILD_DIR=build/default ./scripts/e2e.sh
run_suite build/asan

echo "== fuzz smoke"
./scripts/fuzz-smoke.sh 10
