#!/usr/bin/env bash
# Installs what is needed, builds, and starts Kovalo.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
./scripts/setup.sh
./scripts/build.sh build/default -DCMAKE_BUILD_TYPE=RelWithDebInfo
if [ -x build/default/kovalo ]; then
  exec build/default/kovalo
fi
echo "The application window is not built yet; the back end can be driven with"
echo "build/default/kovalo-console (see README.md, Developer console)."
