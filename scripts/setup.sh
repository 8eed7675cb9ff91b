#!/usr/bin/env bash
# Installs what the build needs and is missing: Debian packages, then the page's npm packages.
# Idempotent and quiet when everything is there.
set -euo pipefail
cd "$(dirname "$0")/.."

# dbus-x11 brings dbus-launch, as most desktops have it: with it a D-Bus library autolaunches a bus where none runs,
# and the host's tests show that the program still starts none.
packages=(
  build-essential cmake ninja-build pkg-config git clang-format
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  emscripten libkissfft-dev libfftw3-dev clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libglib2.0-dev-bin libegl-dev
  librtmidi-dev libcurl4-openssl-dev libssl-dev libsodium-dev nlohmann-json3-dev libasio-dev
  chromium xvfb xauth xfonts-base libxtst-dev libsqlite3-dev dbus-daemon dbus-x11
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
command -v node >/dev/null 2>&1 || missing+=(nodejs npm)

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# npm ci only when the lock file changed since the last install.
stamp=node_modules/.lumatrope-lock
if [ ! -f "$stamp" ] || ! cmp -s package-lock.json "$stamp"; then
  echo "setup: npm ci"
  npm ci --no-audit --no-fund --loglevel=error
  cp package-lock.json "$stamp"
fi
