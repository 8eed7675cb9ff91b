#!/usr/bin/env bash
# `make run`: starts the desktop program when the host is built, otherwise serves the page.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ -x "$build/host/lumatrope" ]; then
  exec "$build/host/lumatrope"
fi
echo "The desktop host is not built yet; serving the page at http://127.0.0.1:4173/"
exec npx vite preview --host 127.0.0.1 --port 4173 --strictPort
