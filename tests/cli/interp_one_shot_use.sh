#!/bin/bash
# One-shot use from a shell: -h and -V, -e lines run as a script with the exit
# codes of scripts, and --identify read by hdparm --Istdin.
source "$(dirname "$0")/lib/check.bash" "$@"
nl=$'\n'

# -h and -V are --help and --version; the help fits 80 columns and names the
# manual page.
run_vata "" --help
long_help=$out
run_vata "" -h
check_equal "-h: exit code" 0 "$rc"
check_equal "-h is --help" "$long_help" "$out"
count=$((count + 1))
wide=$(awk 'length($0) > 80' <<<"$out")
[[ -z $wide ]] || fail "-h: lines wider than 80 columns: $wide"
count=$((count + 1))
grep -q 'vata(1)' <<<"$out" || fail "-h does not name the manual page vata(1)"
count=$((count + 1))
grep -q -- '-e, --execute=LINE' <<<"$out" && grep -q -- '--identify' <<<"$out" ||
  fail "-h does not list -e and --identify"
run_vata "" -V
check_equal "-V" "vata 1.00${nl}" "$out"
check_equal "-V: exit code" 0 "$rc"

# -e lines: exit code, and what stderr must say (empty: nothing).
# Lines are separated by ^. Standard input holds a line that must never run: the -e lines are the input.
while IFS='|' read -r what code stderr_pattern lines; do
  args=()
  IFS='^' read -ra parts <<<"$lines"
  for part in "${parts[@]}"; do args+=(-e "$part"); done
  run_vata $'echo from-standard-input\n' "${args[@]}"
  check_equal "-e $what: exit code" "$code" "$rc"
  count=$((count + 1))
  if [[ -z $stderr_pattern ]]; then
    [[ -z $err ]] || fail "-e $what: stderr was '$err'"
  else
    [[ "${err%$nl}" == $stderr_pattern ]] || fail "-e $what: stderr was '$err'"
  fi
  count=$((count + 1))
  grep -q from-standard-input <<<"$out" && fail "-e $what: a line of standard input ran"
  count=$((count + 1))
  grep -q not-run <<<"$out" && fail "-e $what: a line after the end ran"
done <<'CASES'
lines end without quit|0||echo one^echo two
quit N|7||echo one^quit 7^echo not-run
q alone|0||q^echo not-run
an error on the last line|3|vata: script -e ended on an error at line 2: nosuch|echo one^nosuch
an invalid parameter on the last line|3|vata: script -e ended on an error at line 2: bo -1|echo one^bo -1
an error, then a good line|0||nosuch^echo fine
a broken structure ends the lines|3|vata: script -e ended on an error at line 1: goto nowhere|goto nowhere^echo not-run
a comment and an empty line after an error|0||nosuch^^; comment
quit after an error|4||nosuch^quit 4
label and goto on the last line loop|5||label top^add @mulresult 1^if @mulresult = 5^quit @mulresult^endif^goto top
CASES

# Control bytes of a failing line are shown, never sent to the terminal.
run_vata "" -e $'no\x1b[2Jsuch'
check_equal "-e control bytes: stderr" 'vata: script -e ended on an error at line 1: no.[2Jsuch'"$nl" "$err"

# run FILE from an -e line replaces the lines, as in a script.
printf 'echo in-the-script\nbo x\n' >failing.scr
run_vata "" -e 'run failing.scr' -e 'echo not-run'
check_equal "-e run: exit code" 3 "$rc"
check_equal "-e run: stderr" "vata: script failing.scr ended on an error at line 2: bo x$nl" "$err"
count=$((count + 1))
grep -q in-the-script <<<"$out" || fail "-e run: the script did not run"

# The README's example: the first sector into a file, then quit.
head -c 512 /dev/urandom >sector.bin
run_vata "" -e 'write 0 0 1 1 sector.bin' -e 'quit'
check_equal "-e write: exit code" 0 "$rc"
run_vata "" -e 'read 0 0 1 1 mbr.bin' -e 'quit'
check_equal "-e read: exit code" 0 "$rc"
check_equal "-e read: the sector written before" "$(od -An -tx1 sector.bin)" "$(od -An -tx1 mbr.bin)"

# -e with a start-up script, --identify with -e: refused before anything runs.
run_vata "" -e 'echo x' failing.scr
check_equal "-e and a script: exit code" 2 "$rc"
check_equal "-e and a script: output" "" "$out"
run_vata "" --identify -e 'echo x'
check_equal "--identify and -e: exit code" 2 "$rc"

# --identify: 256 words, eight to a line, and exactly nothing else.
run_vata "" --identify
check_equal "--identify: exit code" 0 "$rc"
check_equal "--identify: stderr" "" "$err"
check_equal "--identify: lines" 32 "$(grep -cE '^[0-9a-f]{4}( [0-9a-f]{4}){7}$' <<<"$out")"
check_equal "--identify: nothing but the words" 32 "$(wc -l <<<"${out%$nl}")"

hdparm=$(command -v hdparm || echo /usr/sbin/hdparm)
if [[ ! -x $hdparm ]]; then
  fail "hdparm is not installed (scripts/install-packages installs it)"
else
  # field pattern: the decoded text must hold each line.
  check_decoded() {
    local what=$1 decoded line
    shift
    decoded=$(cat)
    for line in "$@"; do
      count=$((count + 1))
      grep -qE -- "$line" <<<"$decoded" || fail "$what: hdparm did not show '$line'"
    done
  }
  "$vata" --identify | "$hdparm" --Istdin >default.txt 2>&1
  check_equal "hdparm pipe, default card: exit codes" "0 0" "${PIPESTATUS[*]}"
  check_decoded "default card" <default.txt \
    "^CompactFlash ATA device" \
    "Model Number: +VATA EMULATED FLASH ATA CARD" \
    "Serial Number: +EMU00000001" \
    "Firmware Revision: +EMU 1.00" \
    "cylinders[[:space:]]+320[[:space:]]+320" \
    "heads[[:space:]]+2[[:space:]]+2" \
    "sectors/track[[:space:]]+32[[:space:]]+32" \
    "LBA +user addressable sectors: +20480" \
    "R/W multiple sector transfer: Max = 16"

  # A drive of its own geometry and names, on the primary channel.
  "$vata" --identify --access=ports \
    --drive master=other.img,geometry=1000/16/63,'model=TEST CARD 7,serial=SN-4711' |
    "$hdparm" --Istdin >other.txt 2>&1
  check_equal "hdparm pipe, own drive: exit codes" "0 0" "${PIPESTATUS[*]}"
  check_decoded "own drive" <other.txt \
    "Model Number: +TEST CARD 7 *$" \
    "Serial Number: +SN-4711 *$" \
    "cylinders[[:space:]]+1000[[:space:]]+1000" \
    "heads[[:space:]]+16[[:space:]]+16" \
    "sectors/track[[:space:]]+63[[:space:]]+63" \
    "LBA +user addressable sectors: +1008000"

  # A 200 GiB card (a sparse image): words 60-61 at their largest, the
  # whole card in words 100-103.
  truncate -s 200G large.img
  "$vata" --identify --access=ports --drive master=large.img | "$hdparm" --Istdin >large.txt 2>&1
  check_equal "hdparm pipe, 200 GiB card: exit codes" "0 0" "${PIPESTATUS[*]}"
  check_decoded "200 GiB card" <large.txt \
    "cylinders[[:space:]]+16383[[:space:]]+16383" \
    "LBA +user addressable sectors: +268435455" \
    "LBA48 +user addressable sectors: +419430400" \
    "48-bit Address feature set"
fi

# Failures print nothing on standard output, so a pipe never reads half data.
run_vata "" --identify --no-socket-services
check_equal "--identify without Socket Services: exit code" 1 "$rc"
check_equal "--identify without Socket Services: output" "" "$out"
check_equal "--identify without Socket Services: stderr" \
  "vata: No Socket Services Installed or Invalid Version$nl" "$err"
# Two drives on the primary channel's slave and the secondary's: the
# selected drive, the primary master, is missing.
run_vata "" --identify --access=ports --drive slave=slave.img --drive secondary-slave=other.img
check_equal "--identify, no drive answers: exit code" 2 "$rc"
check_equal "--identify, no drive answers: output" "" "$out"
count=$((count + 1))
[[ $err == "vata: the drive did not give its IDENTIFY data: "* ]] ||
  fail "--identify, no drive answers: stderr was '$err'"

# The forms of --identify, with the drive found where a single --drive sits
# (no --access needed): the text form is what a -e id line shows, the JSON
# form one object whose fields agree with the raw words.
identify_json_fields() {
  python3 -c 'import json, sys
d = json.load(sys.stdin)
w = d["words"]
assert len(w) == 256 and all(0 <= x <= 0xFFFF for x in w), "words"
g = d["standard_geometry"]
assert (g["cylinders"], g["heads"], g["sectors"]) == (w[1], w[3], w[6]), "geometry"
assert d["lba_sectors"] == w[60] | w[61] << 16, "lba_sectors"
print(d["model"], d["serial"], g["cylinders"], g["heads"], g["sectors"], d["lba_sectors"],
      d["lba48"], d["multiple_max"], d["dma"])'
}
while IFS='|' read -r what model expected args; do
  read -ra words <<<"$args"
  run_vata "" --identify=json "${words[@]}"
  check_equal "--identify=json, $what: exit code and stderr" "0 " "$rc $err"
  check_equal "--identify=json, $what: fields" "$expected" "$(identify_json_fields <<<"$out" 2>&1)"
  run_vata "" --identify "${words[@]}"
  raw=$out
  run_vata "" --identify=raw "${words[@]}"
  check_equal "--identify=raw, $what: the default form" "$raw" "$out"
  run_vata "" --identify=text "${words[@]}"
  text=$out
  check_equal "--identify=text, $what: exit code and stderr" "0 " "$rc $err"
  check_equal "--identify=text, $what: the model line" "MODELL            : $model" \
    "$(grep '^MODELL' <<<"$text")"
done <<'CASES'
the default card|VATA EMULATED FLASH ATA CARD|VATA EMULATED FLASH ATA CARD EMU00000001 320 2 32 20480 False 16 False|
a master without --access|M1|M1 S1 980 8 32 250880 False 16 False|--drive master=m.img,geometry=980/8/32,model=M1,serial=S1
a secondary slave|M2|M2 S2 100 4 16 6400 False 16 False|--drive secondary-slave=s.img,geometry=100/4/16,model=M2,serial=S2
the second socket|M3|M3 S3 200 2 32 12800 False 16 False|--drive socket2=k.img,geometry=200/2/32,model=M3,serial=S3
CASES
run_vata "" --identify=text
text=$out
run_vata "" -q -e id
check_equal "--identify=text: as a -q -e id line shows it" "$text" "$out"
check_equal "-q -e id: exit code and stderr" "0 " "$rc $err"
run_vata "" --identify=words
check_equal "--identify=words: refused" "2 vata: --identify takes raw, text or json, not 'words'" \
  "$rc $(head -1 <<<"$err")"
run_vata "" --identify --access=socket --drive master=m.img
check_equal "--identify, a master reached through Socket Services: refused" \
  "2 vata: --identify: the drive at master is reached with --access=ports, not the --access given" \
  "$rc ${err%$nl}"

# -q: a one-shot's or a script's output is its own, with no banner and no
# command list; echo's output is as without it.
run_vata "" -e 'echo one two' -e quit
check_equal "-e echo: after the banner" "${nl}VELTRANIX                    (c) The vata developers${nl}    VERSION 1.00${nl}${nl}one two  ${nl}" "$out"
run_vata "" -q -e 'echo one two' -e quit
check_equal "-q -e echo: the words alone" "one two  ${nl}" "$out"
printf 'echo from-script\n' >quiet.scr
run_vata "" -q quiet.scr
check_equal "-q SCRIPT: the script's output alone, then the prompt" "from-script  ${nl}"$'\r'"${nl}>>" "$out"
run_vata $'echo typed\nquit\n' -qc
check_equal "-qc: no banner, no command list" $'\r'"${nl}>>typed  ${nl}"$'\r'"${nl}>>" "$out"
run_vata "" -q
check_equal "-q for the menu: refused" "2" "$rc"
count=$((count + 1))
[[ $err == "vata: -q leaves out the banner"* ]] || fail "-q for the menu: stderr was '$err'"

# --health: the verdict's exit code from the card's SMART, the verdict line
# last, and the JSON document with its format version, verdict and exit
# status; a card without SMART says so in one line.
while IFS='|' read -r what code line faults; do
  printf '%b' "$faults" >health.faults
  drive=(--access=ports --drive "master=health.img,geometry=20/4/16,faults=$work/health.faults")
  run_vata "" --health "${drive[@]}"
  check_equal "--health, $what: exit code and stderr" "$code " "$rc $err"
  check_equal "--health, $what: the verdict line" "$line" "$(tail -1 <<<"${out%$nl}")"
  run_vata "" --health=json "${drive[@]}"
  check_equal "--health=json, $what: exit code" "$code" "$rc"
  check_equal "--health=json, $what: version, verdict line, exit status" \
    "1.0|$line|$code" \
    "$(python3 -c 'import json,sys; d=json.load(sys.stdin); v=d["json_format_version"]
print("%d.%d" % tuple(v), d["verdict_line"], d["exit_status"], sep="|")' <<<"$out" 2>&1)"
done <<'CASES'
an industrial card as made|0|Health: good|
ECC errors past their threshold|27|Health: warning: Total ECC errors (203) past its threshold|smart 203 20 20 30 5000\n
a failing card|28|Health: failing: SMART RETURN STATUS: threshold exceeded|smartstatus exceeded\n
a card without SMART|29|Health: no SMART: the card has no SMART (IDENTIFY word 82 bit 0 is clear)|nosmart\n
CASES
run_vata "" --health --access=ports --drive master=health.img,geometry=20/4/16
plain=$out
run_vata "" --health --access=ports --drive master=health.img,geometry=20/4/16 -q
check_equal "--health -q: exit code and stderr" "0 " "$rc $err"
check_equal "--health -q: the same text" "$plain" "$out"
"$vata" --health --access=ports --drive master=health.img,geometry=20/4/16 >/dev/full 2>/dev/null
check_equal "--health to a full disk: output failed" 4 "$?"

finish
