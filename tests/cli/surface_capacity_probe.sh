#!/bin/bash
# --probe-capacity on emulated cards as a whole program: the verdict's line,
# JSON report and exit code for each fake mode, the card's data given back,
# a journal of another card kept and named, and kill -9 at random moments
# of a probe: after the next start the image is what it was before; the
# write mode's address-tagged patterns on a wrapping card; --make-honest.
# Usage: surface_capacity_probe.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

# The journals on a memory file system where there is one: each record is
# waited for on the disk.
if [[ -d /dev/shm && -w /dev/shm ]]; then
  shm=$(mktemp -d /dev/shm/vata-probe.XXXXXX)
  trap 'rm -rf "$work" "$shm"' EXIT
  export XDG_DATA_HOME=$shm
fi
journals=$XDG_DATA_HOME/vata/journals
# A card of 16/16/16 = 4096 sectors of random data.
head -c $((4096 * 512)) /dev/urandom >orig.img
card() { echo "socket1=card.img,geometry=16/16/16,faults=faults.txt"; }

# mode faults line code: the verdict's line and code; the image unchanged.
verdict() {
  cp orig.img card.img
  printf '%s\n' "$2" >faults.txt
  run_vata '' --drive "$(card)" --probe-capacity -q --probe-report=r.json
  check_equal "$1: line" "$3"$'\n' "$out"
  check_equal "$1: code" "$4" "$rc"
  check_equal "$1: no error" "" "$err"
  count=$((count + 1))
  cmp -s card.img orig.img || fail "$1: the image changed"
  check_equal "$1: no journal left" "" "$(ls "$journals" 2>/dev/null)"
}
verdict genuine '' 'genuine: real capacity 4096 sectors (2097152 bytes) of 4096 announced' 0
verdict wrap 'fake wrap 1024' \
  'wraps at sector 1024 to sector 0: real capacity 1024 sectors (524288 bytes) of 4096 announced' 24
verdict drop 'fake drop 1500' \
  'drops writes past sector 1499: real capacity 1500 sectors (768000 bytes) of 4096 announced' 25
verdict error 'fake error 3000' \
  'fails past sector 2999: real capacity 3000 sectors (1536000 bytes) of 4096 announced' 26
check_equal "report" '"verdict": "fails", "real_sectors": 3000, "edge_sector": 3000, "exit_code": 26' \
  "$(python3 -c 'import json,sys; r=json.load(open("r.json")); print(", ".join("\"%s\": %s" % (k, json.dumps(r[k])) for k in ("verdict","real_sectors","edge_sector","exit_code")))')"
count=$((count + 1))
python3 - "$source_dir/docs/capacity-probe.schema.json" r.json <<'PY' || fail "report: the schema"
import json, sys, jsonschema
schema = json.load(open(sys.argv[1]))
jsonschema.Draft202012Validator.check_schema(schema)
jsonschema.Draft202012Validator(schema).validate(json.load(open(sys.argv[2])))
PY
run_vata '' --probe-report=r.json
check_equal "report alone: code" 2 "$rc"
check_equal "report alone" "vata: --probe-report belongs to --probe-capacity" "$(head -1 <<<"$err")"

# SIGTERM or SIGHUP during a probe (slow sectors make it last): every
# sector is given back before the program ends of the signal.
for signal in TERM HUP; do
  cp orig.img card.img
  printf 'fake wrap 1024\nslow 2 0-4095\n' >faults.txt
  "$vata" --drive "$(card)" --probe-capacity -q >probe.out 2>probe.err &
  pid=$!
  wait_for '[[ -n "$(ls "$journals" 2>/dev/null)" ]]' || fail "SIG$signal: no journal appeared"
  kill -s "$signal" "$pid"
  wait "$pid"
  rc=$?
  check_equal "SIG$signal: code" $((128 + $(kill -l "$signal"))) "$rc"
  count=$((count + 1))
  cmp -s card.img orig.img || fail "SIG$signal: the image differs"
  check_equal "SIG$signal: no journal left" "" "$(ls "$journals" 2>/dev/null)"
  count=$((count + 1))
  grep -q "probe stopped; every sector written was given back" probe.err ||
    fail "SIG$signal: no line of the stop"
done

# --make-honest: a fake card gets one partition up to its real edge, by LBA
# from the second track on, and nothing else changes but the DOS area; a
# genuine card keeps its sectors.
cp orig.img card.img
printf 'fake wrap 1024\n' >faults.txt
run_vata '' --drive "$(card)" --probe-capacity -q --make-honest
check_equal "honest: code" 24 "$rc"
check_equal "honest: lines" "wraps at sector 1024 to sector 0: real capacity 1024 sectors (524288 bytes) of 4096 announced
partitioned to the real edge: one partition of 1008 sectors, 16 to 1023" "${out%$'\n'}"
check_equal "honest: the boot record and the rest" "80 0c 16 1008 55aa; sector 16 wiped; the rest as before" \
  "$(python3 - <<'PY'
import struct
card, orig = open('card.img', 'rb').read(), open('orig.img', 'rb').read()
e = card[446:462]
rest = card[512:16 * 512] + card[17 * 512:] == orig[512:16 * 512] + orig[17 * 512:]
print('%02x %02x %d %d %s; sector 16 %s; the rest %s' % (e[0], e[4], *struct.unpack('<II', e[8:16]),
      card[510:512].hex(), 'wiped' if card[16 * 512:17 * 512] == b'\xff' * 512 else 'not wiped',
      'as before' if rest else 'changed'))
PY
)"
cp orig.img card.img
: >faults.txt
run_vata '' --drive "$(card)" --probe-capacity -q --make-honest
check_equal "honest, genuine: code" 0 "$rc"
count=$((count + 1))
cmp -s card.img orig.img || fail "honest, genuine: the card changed"

# The write mode's patterns carry each sector's address: on the wrapping
# card exactly the sectors past the edge fail; a genuine card passes and
# ends zeroed.
cp orig.img card.img
printf 'fake wrap 1024\n' >faults.txt
run_vata '' --drive "$(card)" --surface-test=write --destroy-data -q --bad-sectors=list.txt
check_equal "write mode, wrap: code" 22 "$rc"
check_equal "write mode, wrap: the sectors past the edge" "$(seq 1024 4095)" "$(cat list.txt)"
: >faults.txt
run_vata '' --drive "$(card)" --surface-test=write --destroy-data -q
check_equal "write mode, genuine: code" 0 "$rc"
count=$((count + 1))
cmp -s card.img <(head -c $((4096 * 512)) /dev/zero) || fail "write mode, genuine: not zeroed"

# kill -9 at a random moment of a probe of a wrapping card, then the next
# start (another probe) gives the sectors back first. The moments are
# spread over the time a whole probe takes here, measured first.
printf 'fake wrap 1024\n' >faults.txt
cp orig.img card.img
started=$(date +%s%N)
"$vata" --drive "$(card)" --probe-capacity -q >/dev/null 2>&1
whole=$((($(date +%s%N) - started) / 1000))
# kill_at_random: one probe of card.img killed after 0 to 1.2 times that
# (--foreground: timeout waits until the killed probe is gone).
kill_at_random() {
  local at=$((RANDOM * whole * 12 / 10 / 32768))
  { timeout --foreground -s KILL "$(printf '%d.%06d' $((at / 1000000)) $((at % 1000000)))" "$vata" \
    --drive "$(card)" --probe-capacity -q >/dev/null 2>&1; } 2>/dev/null
}
left=0 restored=0
for ((i = 0; i < 120; i++)); do
  cp orig.img card.img
  kill_at_random
  [[ -n "$(ls "$journals" 2>/dev/null)" ]] && left=$((left + 1))
  "$vata" --drive "$(card)" --probe-capacity -q >/dev/null 2>next.err
  grep -q '^vata: restored ' next.err && restored=$((restored + 1))
  count=$((count + 1))
  if ! cmp -s card.img orig.img; then
    fail "kill $i: the image differs after the next start"
    cat next.err
  fi
  if [[ -n "$(ls "$journals" 2>/dev/null)" ]]; then
    fail "kill $i: a journal is left"
    rm -f "$journals"/*
  fi
done
echo "kill -9 loop: $left of 120 runs left a journal, $restored restored one"
count=$((count + 1))
[[ $restored -gt 0 ]] || fail "no killed run left sectors to restore"

# The nondestructive mode: a tagged pattern written, read back and compared,
# the data written back; failing sectors found; the card as it was, also
# after kill -9 at a random moment and the next start.
cp orig.img card.img
printf 'lostwrite 100\nwritefail 200\nunc 300\n' >faults.txt
run_vata '' --drive "$(card)" --surface-test=nondestructive -q --bad-sectors=list.txt
check_equal "nondestructive: code" 22 "$rc"
check_equal "nondestructive: the failing sectors" "$(printf '100\n200\n300')" "$(cat list.txt)"
count=$((count + 1))
cmp -s card.img orig.img || fail "nondestructive: the card changed"
check_equal "nondestructive: no journal left" "" "$(ls "$journals" 2>/dev/null)"
run_vata '' --drive "$(card)" --surface-test=nondestructive --repair
check_equal "nondestructive: --repair refused" 2 "$rc"
: >faults.txt
started=$(date +%s%N)
"$vata" --drive "$(card)" --surface-test=nondestructive -q >/dev/null 2>&1
whole_nd=$((($(date +%s%N) - started) / 1000))
restored=0
for ((i = 0; i < 40; i++)); do
  cp orig.img card.img
  at=$((RANDOM * whole_nd / 32768))
  { timeout --foreground -s KILL "$(printf '%d.%06d' $((at / 1000000)) $((at % 1000000)))" \
    "$vata" --drive "$(card)" --surface-test=nondestructive -q >/dev/null 2>&1; } 2>/dev/null
  "$vata" --drive "$(card)" --surface-test=read -q >/dev/null 2>next.err
  grep -q '^vata: restored ' next.err && restored=$((restored + 1))
  count=$((count + 1))
  cmp -s card.img orig.img || fail "nondestructive, kill $i: the image differs after the next start"
  if [[ -n "$(ls "$journals" 2>/dev/null)" ]]; then
    fail "nondestructive, kill $i: a journal is left"
    rm -f "$journals"/*
  fi
done
echo "nondestructive kill -9 loop: $restored of 40 restored a journal"

# A journal of another card is named and kept; its own card takes it back
# at the next surface test.
for ((i = 0; i < 200; i++)); do
  cp orig.img card.img
  kill_at_random
  cmp -s card.img orig.img || break
  rm -f "$journals"/*
done
count=$((count + 1))
cmp -s card.img orig.img && fail "no killed run in 200 left the card changed"
cp orig.img other.img
run_vata '' --drive "socket1=other.img,geometry=16/16/16,serial=OTHER" --probe-capacity -q
count=$((count + 1))
grep -q "which is not the card here; it is kept until that card is back" <<<"$err" ||
  fail "another card: the journal not named"
check_equal "another card: its own probe" 0 "$rc"
check_equal "another card: the journal kept" 1 "$(ls "$journals" | wc -l)"
# The surface test's start gives the sectors back too.
run_vata '' --drive "$(card)" --surface-test=read -q
check_equal "its card, surface test: code" 0 "$rc"
count=$((count + 1))
grep -q "^vata: restored [0-9]* sectors\\? of an interrupted probe from $journals/" <<<"$err" ||
  fail "its card, surface test: no line of the restore"
count=$((count + 1))
cmp -s card.img orig.img || fail "its card: the image differs"
check_equal "its card: journal gone" "" "$(ls "$journals")"
finish
