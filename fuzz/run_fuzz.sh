#!/bin/bash
# Builds the fuzz targets with clang and runs the interpreter target for a
# bounded time. Seeds: the script fixtures. Any crash, leak, sanitizer report
# or hang (an input running past the per-input timeout) fails the run, and
# the input is left in the output folder for the regression cases.
# Usage: fuzz/run_fuzz.sh SECONDS [OUTPUT-FOLDER]
set -euo pipefail
seconds=${1:-120}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$source_dir/build-fuzz}
mkdir -p "$out"
out=$(cd "$out" && pwd)

CC=clang CXX=clang++ cmake -S "$source_dir" -B "$out/build" -G Ninja -DVATA_FUZZ=ON \
  -DVATA_TESTS=OFF -DVATA_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$out/build" -j6 --target fuzz_interpreter

corpus=$out/corpus
mkdir -p "$corpus" "$out/artifacts"
for script in "$source_dir"/tests/scripts/*.scr "$source_dir"/tests/fuzz_regressions/*; do
  [[ -f $script ]] || continue
  # One mode byte in front: 0 for Socket Services access.
  { printf '\0'; cat "$script"; } >"$corpus/seed-$(basename "$script")"
done

export XDG_DATA_HOME=$out/data
mkdir -p "$XDG_DATA_HOME"
"$out/build/fuzz/fuzz_interpreter" "$corpus" -dict="$source_dir/fuzz/interpreter.dict" \
  -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=16384 \
  -artifact_prefix="$out/artifacts/" -print_final_stats=1 >"$out/fuzz.log" 2>&1 || {
  status=$?
  tail -60 "$out/fuzz.log"
  ls -l "$out/artifacts"
  exit "$status"
}
grep -E '^(Done|stat::)' "$out/fuzz.log"
