#!/bin/bash
# The files of several cards tested side by side never meet: one card's
# report, list or map is never another card's image, fault file or report,
# whatever the order of the cards and however the names are spelled. Such a
# run is refused before any card is touched, naming both files; a name
# turned into another card's file while the cards are tested is refused at
# the write, and that card's image stays whole.
source "$(dirname "$0")/lib/check.bash" "$@"

geometry=4/2/32 # 256 sectors, 131072 bytes
new_images() {
  rm -rf "$work/t" && mkdir "$work/t" && cd "$work/t" || exit 1
  head -c 131072 /dev/urandom >r1.img
  head -c 131072 /dev/urandom >r2.img
  printf 'unc 7\n' >f1.txt
  cp r1.img r1.copy
  cp r2.img r2.copy
  cp f1.txt f1.copy
}

# row NAME: the arguments of a run and the two files its message names.
row() {
  local d1="socket1=r1.img,geometry=$geometry" d2="socket2=r2.img,geometry=$geometry"
  local x1="socket1=r2.img,geometry=$geometry" x2="socket2=r1.img,geometry=$geometry"
  case $1 in
    report-other-order) args=(--drive "$x1" --drive "$x2" --report=r%n.img)
      said="card 1's image r2.img and card 2's --report=r2.img" ;;
    list-other-order) args=(--drive "$x1" --drive "$x2" --bad-sectors=r%n.img)
      said="card 1's image r2.img and card 2's --bad-sectors=r2.img" ;;
    map-other-order) args=(--drive "socket1=m2.svg,geometry=$geometry" --drive "$x2" --map=m%n.svg)
      said="card 1's image m2.svg and card 2's --map=m2.svg" ;;
    report-own-order) args=(--drive "$d1" --drive "$d2" --report=r%n.img)
      said="card 1's image r1.img and card 1's --report=r1.img" ;;
    by-another-path) args=(--drive "$x1" --drive "$x2" "--report=$work/t/./r%n.img")
      said="card 1's image r2.img and card 2's --report=$work/t/./r2.img" ;;
    report-and-list) args=(--drive "$d1" --drive "$d2" --report=r%n2.json --bad-sectors=r1%n.json)
      said="card 1's --report=r12.json and card 2's --bad-sectors=r12.json" ;;
    fault-file) args=(--drive "$d1" --drive "$d2,faults=f1.txt" --bad-sectors=f%n.txt)
      said="card 1's --bad-sectors=f1.txt and card 2's fault file f1.txt" ;;
    new-image) args=(--drive "socket1=new2.img,geometry=$geometry" --drive "$x2" --report=new%n.img)
      said="card 1's image new2.img and card 2's --report=new2.img" ;;
  esac
}

for name in report-other-order list-other-order map-other-order report-own-order \
  by-another-path report-and-list fault-file new-image; do
  new_images
  row "$name"
  run_vata "" --surface-test=write --destroy-data "${args[@]}"
  check_equal "$name: exit code" 2 "$rc"
  check_equal "$name: the message" "vata: $said are one file; refused" "$(tail -1 <<<"${err%$'\n'}")"
  for file in r1.img r2.img f1.txt; do
    count=$((count + 1))
    cmp -s "$file" "${file%.*}.copy" || fail "$name: $file was changed ($(stat -c %s "$file") bytes)"
  done
  check_equal "$name: no file made" "" "$(ls | grep -Ev '^(r1|r2)\.(img|copy)$|^f1\.(txt|copy)$')"
done
cd "$work" || exit 1

# A fault file may serve both cards.
new_images
run_vata "" --surface-test -q --drive "socket1=r1.img,geometry=$geometry,faults=f1.txt" \
  --drive "socket2=r2.img,geometry=$geometry,faults=f1.txt" --bad-sectors=bad%n.txt
check_equal "shared fault file: both lists" "7|7" "$(cat bad1.txt)|$(cat bad2.txt)"
cd "$work" || exit 1

# Late: card 1's report name becomes a link to card 2's image while card 1
# is tested (after the start's check). Card 1's write at its end is refused
# and card 2's image stays whole, whether card 2 has ended by then (its
# image no longer locked) or is still tested.
for other in ended running; do
  new_images
  printf 'slow 10 0-255\n' >slow1.txt
  printf 'slow 15 0-255\n' >slow2.txt
  c2="geometry=$geometry"
  [[ $other == running ]] && c2+=",faults=slow2.txt"
  "$vata" --surface-test -q --drive "socket1=r1.img,geometry=$geometry,faults=slow1.txt" \
    --drive "socket2=r2.img,$c2" --report=late%n.json </dev/null >late.out 2>late.err &
  runner=$!
  # Once card 1's worker holds its image (seen in /proc/locks, without
  # taking a lock), its start's checks are behind it.
  inode=$(stat -c %i r1.img)
  wait_for "grep -qE ':$inode ' /proc/locks" || fail "late link, card 2 $other: card 1's worker did not start"
  sleep 0.3
  ln -s r2.img late1.json
  wait "$runner"
  rc=$?
  count=$((count + 1))
  cmp -s r2.img r2.copy || fail "late link, card 2 $other: card 2's image was written ($(stat -c %s r2.img) bytes)"
  check_equal "late link, card 2 $other: still the link" "r2.img" "$(readlink late1.json)"
  count=$((count + 1))
  grep -q "late1.json is a file of another card of this test" late.out ||
    { fail "late link, card 2 $other: no message"; head -5 late.out late.err; }
  check_equal "late link, card 2 $other: exit code (a file not written)" 4 "$rc"
  check_equal "late link, card 2 $other: card 2's report" "yes" "$([[ -s late2.json ]] && echo yes)"
  cd "$work" || exit 1
done

finish
