#!/usr/bin/env bash
# `make run`: starts the desktop program; without a display to open its window on, serves the
# page for a browser instead and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "No display to open the Lumatrope window on; serving the page at http://127.0.0.1:4173/ instead"
  exec npx vite preview --host 127.0.0.1 --port 4173 --strictPort
fi
exec "$build/host/lumatrope"
