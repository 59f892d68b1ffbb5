#!/usr/bin/env bash
# Installs what is needed, builds, and starts Kovalo. The window needs a
# graphical session (DISPLAY or WAYLAND_DISPLAY) and a Secret Service keyring
# on the session bus (GNOME Keyring, KWallet and the like).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cd "$root"
./scripts/setup.sh
./scripts/build.sh build/default -DCMAKE_BUILD_TYPE=RelWithDebInfo
exec build/default/kovalo
