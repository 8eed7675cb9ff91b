#!/usr/bin/env bash
# Builds the DSP module to WebAssembly with Debian's Emscripten, into the folder the page imports from.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-wasm}
export NODE_PATH=/usr/share/nodejs
if [ ! -f "$out/build.ninja" ]; then
  emcmake cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
# morvane-scalar is the same module with the transforms on their scalar kernels, for the tests;
# morvane_module_bench times the mip levels inside the module, for make bench.
cmake --build "$out" --target morvane_wasm morvane_wasm_scalar morvane_module_bench
dest=src/lib/dsp/generated
mkdir -p "$dest"
for f in morvane.mjs morvane.wasm morvane-scalar.mjs morvane-scalar.wasm; do
  cmp -s "$out/morvane/$f" "$dest/$f" || cp "$out/morvane/$f" "$dest/$f"
done
for name in morvane morvane-scalar; do
  cmp -s src/lib/dsp/module.d.mts "$dest/$name.d.mts" || cp src/lib/dsp/module.d.mts "$dest/$name.d.mts"
done
