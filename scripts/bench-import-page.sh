#!/usr/bin/env bash
# Runs the import page's timed harness (bench/import_page.bench.mjs) against
# build/default (or $KOVALO_BUILD_DIR) under Xvfb with a private keyring.
#   scripts/bench-import-page.sh [MB ...]     (default: 10 100)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export KOVALO_BUILD_DIR=$(cd "${KOVALO_BUILD_DIR:-$root/build/default}" && pwd)
export NO_AT_BRIDGE=1
exec "$root/scripts/with-keyring.sh" xvfb-run -a -s "-screen 0 1920x1200x24" node "$root/bench/import_page.bench.mjs" "$@"
