#!/bin/bash
# bench/surface_sizes.sh VATA [ROUNDS]
#
# The surface test's time per GiB on a small card and a large one, in
# alternating rounds so that a change in the machine's load falls on both:
# the menu's surface test (its lines to a file) of a sparse 1 GiB card
# (2048/16/64) and a sparse 16 GiB card (32768/16/64), each next to
# badblocks -B -b 512 -c 64 on the same image; which card goes first flips
# every round. Prints each run, then the medians: seconds per GiB, vata's
# less its two 1000 ms settle waits. Images live in /dev/shm (tmpfs).
set -eu
vata=$(realpath "$1") rounds=${2:-5}
dir=$(mktemp -d /dev/shm/vata-sizes-XXXXXX)
trap 'rm -rf "$dir"' EXIT
export XDG_DATA_HOME=$dir
truncate -s 1G "$dir/c1.img"
truncate -s 16G "$dir/c16.img"
printf '3nx\033' > "$dir/keys"
# Seconds a command takes, its output to $dir/out.
seconds() {
  local start end
  start=$(date +%s%N)
  "$@" > "$dir/out" 2> /dev/null < "$dir/keys" || true
  end=$(date +%s%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f", (e - s) / 1e9 }'
}
: > "$dir/runs"
for round in $(seq 1 "$rounds"); do
  order="1:2048 16:32768"
  [ $((round % 2)) = 1 ] || order="16:32768 1:2048"
  for card in $order; do
    gib=${card%%:*} cylinders=${card##*:}
    v=$(seconds "$vata" --drive "socket1=$dir/c$gib.img,geometry=$cylinders/16/64")
    grep -qF " Total Sectors tested    : $((gib * 2097152))" "$dir/out" ||
      echo "round $round, ${gib} GiB: not every sector was tested" >&2
    b=$(seconds badblocks -B -b 512 -c 64 "$dir/c$gib.img")
    echo "$gib $v $b" >> "$dir/runs"
    awk -v r="$round" -v g="$gib" -v v="$v" -v b="$b" \
      'BEGIN { printf "round %d, %2d GiB: vata %.3f s/GiB, badblocks %.3f s/GiB\n", r, g, (v - 2) / g, b / g }'
  done
done
for gib in 1 16; do
  awk -v g="$gib" '$1 == g { v[n] = ($2 - 2) / g; b[n] = $3 / g; n++ }
    function median(a, n,   i, j, t) {
      for (i = 0; i < n; i++) for (j = i + 1; j < n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[int(n / 2)] : (a[n / 2 - 1] + a[n / 2]) / 2
    }
    END { mv = median(v, n); mb = median(b, n)
          printf "%2d GiB, median of %d: vata %.3f s/GiB, badblocks %.3f s/GiB, ratio %.2fx\n", g, n, mv, mb, mv / mb }' "$dir/runs"
done
