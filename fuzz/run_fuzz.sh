#!/bin/bash
# Builds the fuzz targets with clang and runs both for a bounded time, side
# by side: the interpreter target (scripts, console lines and keys against
# the emulated hardware; the image, the fault file, the script, the surface
# test's files and the data files named by the input) and
# the options target (random command lines). Seeds: the script fixtures, the
# kept regression inputs and a few command lines. Any crash, leak, sanitizer
# report, broken image or hang (an input running past the per-input timeout)
# fails the run, and the input is left in the output folder's artifacts for
# the regression cases.
# Usage: fuzz/run_fuzz.sh SECONDS [OUTPUT-FOLDER]
set -euo pipefail
seconds=${1:-120}
source_dir=$(cd "$(dirname "$0")/.." && pwd)
out=${2:-$source_dir/build-fuzz}
mkdir -p "$out"
out=$(cd "$out" && pwd)

# Optimized as the program is, with line tables only (-g1): a report still
# names every file and line, and the files compile in about two thirds of
# the time full debug information takes.
CC=clang CXX=clang++ cmake -S "$source_dir" -B "$out/build" -G Ninja -DVATA_FUZZ=ON \
  -DVATA_TESTS=OFF -DVATA_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" >/dev/null
cmake --build "$out/build" -j6 --target fuzz_interpreter fuzz_options vata_word_lists

corpus=$out/corpus
mkdir -p "$corpus" "$out/artifacts"
stamp=$out/artifacts/.run-started
touch "$stamp"
for script in "$source_dir"/tests/scripts/*.scr "$source_dir"/tests/fuzz_regressions/*; do
  [[ -f $script ]] || continue
  # One mode byte in front: 0 for Socket Services access and the harness's
  # own image name; 2 names the image on the first line (see the harness).
  { printf '\0'; cat "$script"; } >"$corpus/seed-$(basename "$script")"
done
printf '\2card.img\nfn out.bin\nsb out.bin 512 0\nread 0 0 1 1 out.bin\n' >"$corpus/seed-named-image"
# 6: the same under a file-size limit.
printf '\6card.img\nloop 100\nread 0 0 1 64 out.bin\n' >"$corpus/seed-file-size-limit"
# 8: the input names a fault file (its text follows), the script and the
# surface test's files; the menu's surface test runs until the steps end it.
printf '\10faults=card.faults script=card.scr report=report.json bad-sectors=bad.txt map=map.svg\nunc 5\nslow 200 7\nidnf 9-11\n%%%%\nmenue\n%%%%\n\n%%%%\n3y' \
  >"$corpus/seed-named-files"
printf '\10faults=card.faults\nabort ec\nbusy 20\nwritefail 3\n%%%%\nid\nread 0 0 1 4 out.bin\nwrite 0 0 1 4 out.bin\n' \
  >"$corpus/seed-fault-file"

options_corpus=$out/options-corpus
mkdir -p "$options_corpus"
printf -- '-c\0--access=ports\0--drive\0master=a.img,geometry=980/8/32' >"$options_corpus/seed-drive"
printf -- '--lock-pattern=0x55,0xAA,0x5A,0xA5,0\0--sockets\0003\0script.scr' >"$options_corpus/seed-pattern"
printf -- '--help=1\0--acc=x\0--\0-c' >"$options_corpus/seed-refused"

# The harness's files go to memory where it can: the image is written and
# synced on every input.
folder_base=/tmp
[[ -d /dev/shm && -w /dev/shm ]] && folder_base=/dev/shm
VATA_FUZZ_FOLDER=$(mktemp -d "$folder_base/vata-fuzz-run-XXXXXX")
export VATA_FUZZ_FOLDER
trap 'rm -rf "$VATA_FUZZ_FOLDER"' EXIT
export XDG_DATA_HOME=$VATA_FUZZ_FOLDER/data
mkdir -p "$XDG_DATA_HOME"

# run_target name corpus dict max-len: one libFuzzer run into $out/name.log.
run_target() {
  "$out/build/fuzz/fuzz_$1" "$2" -dict="$3" -max_total_time="$seconds" -timeout=20 \
    -rss_limit_mb=2048 -max_len="$4" -artifact_prefix="$out/artifacts/$1-" -print_final_stats=1 \
    >"$out/$1.log" 2>&1
}
run_target interpreter "$corpus" "$out/build/fuzz/interpreter.dict" 16384 &
interpreter=$!
run_target options "$options_corpus" "$out/build/fuzz/options.dict" 1024 &
options=$!
status=0
for target in interpreter options; do
  pid=${!target}
  if wait "$pid"; then
    echo "== $target"
    grep -E '^(Done|stat::)' "$out/$target.log"
  else
    status=$?
    echo "== $target FAILED ($status)"
    tail -60 "$out/$target.log"
  fi
done
echo "== inputs kept by this run in $out/artifacts:"
find "$out/artifacts" -type f -newer "$stamp" -printf '%f\n'
exit "$status"
