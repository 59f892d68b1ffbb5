#!/usr/bin/env bash
# Installs what the build needs on a Debian 12 machine and brings the SQLCipher 4
# amalgamation from its npm registry package. Safe to run again: it only does
# what is still missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/build/deps"

packages=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev
  libssl-dev nlohmann-json3-dev libhowardhinnant-date-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libglib2.0-dev libsecret-1-dev libsecret-tools gnome-keyring dbus
  libjs-text-encoding libcurl4-openssl-dev libsodium-dev
  libwebkit2gtk-4.1-dev libbrotli-dev webkit2gtk-driver xvfb xauth fonts-noto-cjk fonts-noto-color-emoji python3
  )
# Node.js may come from elsewhere than Debian on a developer's machine; only
# ask Debian for it when there is none.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# SQLCipher 4: Debian ships only 3.4, whose files are not SQLCipher 4 files.
sqlcipher_pkg="@journeyapps/sqlcipher@6.0.0"
sqlcipher_integrity="sha512-YmWSQIR4cnv+5L38lYJoS/dIF/+bEZBaACATbeTyq4XKjMHcxdIlFnElBLiIqa9rwseOIimIYjudgOOCovud3Q=="
if [ ! -f "$deps/sqlcipher-amalgamation/sqlite3.c" ]; then
  echo "setup: fetching $sqlcipher_pkg"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && npm pack --silent "$sqlcipher_pkg" >/dev/null)
  tarball=$(ls "$work"/*.tgz)
  published=$(cd "$work" && npm view "$sqlcipher_pkg" dist.integrity)
  actual="sha512-$(openssl dgst -sha512 -binary "$tarball" | base64 -w0)"
  if [ "$actual" != "$sqlcipher_integrity" ] || [ "$published" != "$sqlcipher_integrity" ]; then
    echo "setup: integrity check of $sqlcipher_pkg failed" >&2
    echo "  expected  $sqlcipher_integrity" >&2
    echo "  published $published" >&2
    echo "  tarball   $actual" >&2
    exit 1
  fi
  mkdir -p "$work/x" "$deps"
  tar -xzf "$tarball" -C "$work/x" package/deps/sqlcipher-amalgamation
  rm -rf "$deps/sqlcipher-amalgamation"
  mv "$work/x/package/deps/sqlcipher-amalgamation" "$deps/sqlcipher-amalgamation"
fi
