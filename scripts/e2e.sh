#!/usr/bin/env bash
# Runs the end-to-end tests of the real window: every tests/e2e/*.test.mjs
# (or the files given) under Xvfb, inside a private session bus with an
# unlocked gnome-keyring, against build/default (or $KOVALO_BUILD_DIR).
#   scripts/e2e.sh [tests/e2e/FILE.test.mjs ...]
# Screenshots of failed tests go to $KOVALO_BUILD_DIR/e2e-artifacts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${KOVALO_BUILD_DIR:-$root/build/default}" && pwd)
export KOVALO_BUILD_DIR="$build"
for exe in kovalo-e2e kovalo-console; do
  [ -x "$build/$exe" ] || { echo "e2e: $build/$exe is not built" >&2; exit 1; }
done
if [ $# -gt 0 ]; then files=("$@"); else files=("$root"/tests/e2e/*.test.mjs); fi
rm -rf "$build/e2e-artifacts"
# No accessibility bus in the private session: it only adds noise.
export NO_AT_BRIDGE=1

# Inside the keyring session: make the database key first, so that apps that
# start at the same time all find it instead of racing to create it.
inner='
set -e
tmp=$(mktemp -d)
"$KOVALO_BUILD_DIR/kovalo-console" --data-dir "$tmp/seed" --keyring system </dev/null >/dev/null
rm -rf "$tmp"
exec xvfb-run -a -s "-screen 0 1920x1200x24" node --test --test-concurrency="${KOVALO_E2E_JOBS:-4}" "$@"
'
exec "$root/scripts/with-keyring.sh" bash -c "$inner" bash "${files[@]}"
