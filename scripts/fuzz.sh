#!/usr/bin/env bash
# Builds the WAV and Surge decoder fuzzers (clang, libFuzzer, ASan, UBSan) into their own folder and
# writes their seed corpus. With a time in seconds, also runs each fuzzer that long; a crash, a
# sanitizer report or a hang fails the run and leaves the input in the build folder as <name>-crash-*.
# Usage: scripts/fuzz.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-fuzz}
seconds=${2:-}

if [ ! -f "$out/build.ninja" ]; then
  CXX=clang++ cmake -S morvane/fuzz -B "$out" -G Ninja >/dev/null
fi
cmake --build "$out" >"$out/build.log" 2>&1 || { cat "$out/build.log"; echo "fuzz: build failed" >&2; exit 1; }
rm -rf "$out/seeds"
"$out/fuzz_seeds" "$out/seeds"

[ -n "$seconds" ] || exit 0
for name in wav surge; do
  corpus="$out/corpus/$name"
  mkdir -p "$corpus"
  echo "fuzz: ${name}_fuzz for ${seconds} s"
  # New inputs go to the first folder, so the seeds folder is left as generated.
  "$out/${name}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=0 \
    -artifact_prefix="$out/${name}-" "$corpus" "$out/seeds/$name" 2>"$out/${name}_fuzz.log" ||
    { tail -n 60 "$out/${name}_fuzz.log"; echo "fuzz: ${name}_fuzz failed; see $out/${name}_fuzz.log" >&2; exit 1; }
done
