#!/bin/bash
# The surface test's files, from whole menu sessions with piped keys: the
# JSON report matches docs/surface-report.schema.json and holds exactly the
# injected failing and slow sectors with their classes and repair outcomes;
# the bad-sector list goes into mke2fs -l; the map renders with rsvg-convert
# and shows the failing and slow cells in their colours where the report
# places them; a test that never starts says why.
# Usage: surface_report.sh VATA SOURCE_DIR
source "$(dirname "$0")/lib/check.bash" "$@"

py=/usr/bin/python3
[ -x "$py" ] || py=python3
for tool in rsvg-convert mke2fs dumpe2fs; do
  command -v "$tool" > /dev/null || { echo "FAIL $tool is not installed (scripts/debian-packages)"; exit 1; }
done
"$py" -c 'import jsonschema, PIL' ||
  { echo "FAIL python3-jsonschema and python3-pil are needed (scripts/debian-packages)"; exit 1; }
export PYTHONPATH="$source_dir/tests/cli/lib"
export SCHEMA="$source_dir/docs/surface-report.schema.json"

# check_python what: runs the Python on standard input with the helpers
# imported; an assertion that fails is a failed check.
check_python() {
  count=$((count + 1))
  if ! "$py" - > "$work/python.out" 2>&1; then
    fail "$1"
    tail -5 "$work/python.out"
  fi
}

# A card of 100/4/32 (12,800 sectors, four to a map cell). Slow sectors, one
# in each class from 2 ms on, each at the start of its class: a sleep never
# ends early, and one that a busy machine makes late has the most room
# before the next class. Failing
# sectors of each kind a single sector can have: UNC and AMNF, which a rewrite
# repairs, IDNF, and UNC on a sector that takes no write.
cat > faults.txt << 'EOF'
slow 2 1000
slow 5 2000
slow 10 3000
slow 20 4000
slow 50 5000
slow 150 6000
slow 500 7000
unc 100
amnf 200
idnf 300
unc 400
writefail 400
EOF
model='TEST CARD <&> "X"'
card="socket1=card.img,geometry=100/4/32,faults=faults.txt,model=$model,serial=SN-42"
run_vata $'3y\033' --drive "$card" --report=report.json --bad-sectors=bad.txt --map=map.svg
check_equal "repairing session: exit code" 0 "$rc"
check_equal "repairing session: nothing on standard error" "" "$err"
check_equal "repairing session: the sectors not repaired" $'300\n400' "$(cat bad.txt)"

check_python "repairing session: the report" << 'EOF'
import os
from surface_report import *
r = load_valid("report.json", os.environ["SCHEMA"])
assert r["end"] == "finished" and r["complete"] is True, (r["end"], r["complete"])
assert r["drive"]["model"] == 'TEST CARD <&> "X"', r["drive"]
assert r["drive"]["serial"] == "SN-42" and r["drive"]["firmware"] == "EMU 1.00", r["drive"]
assert (r["drive"]["cylinders"], r["drive"]["heads"], r["drive"]["sectors_per_track"]) == (100, 4, 32)
assert r["drive"]["capacity_sectors"] == 12800, r["drive"]
assert r["tested_geometry"] == {"cylinders": 100, "heads": 4, "sectors_per_track": 32,
                                "sectors": 12800}, r["tested_geometry"]
assert r["access"] == {"path": "socket services", "location": "adapter 0, socket 1",
                       "adapter": 0, "socket": 1}, r["access"]
assert r["repair_wanted"] is True
assert (r["mode"], r["batch"], r["transfer"]) == ("verify", 1, "none"), r
assert r["throughput"]["sectors_per_second"] > 0, r["throughput"]
assert r["bad_sectors_block_size"] == 512
assert r["sectors_tested"] == 12800
assert r["totals"] == {"tested": 12800, "defective": 4, "repaired": 2, "not_repaired": 2,
                       "recovered": 0, "recovered_counts_defective": False}, r["totals"]
assert r["bad_sectors_file"] == "bad.txt" and r["map"]["file"] == "map.svg", r["map"]
assert r["map"]["sectors_per_cell"] == 4 and r["map"]["cells"] == 3200, r["map"]

expected = {100: ("UNC", 0x40, ["UNC"], "rewrite ok"), 200: ("AMNF", 0x01, ["AMNF"], "rewrite ok"),
            300: ("IDNF", 0x10, ["IDNF"], "rewrite failed"),
            400: ("UNC", 0x40, ["UNC"], "rewrite failed")}
seen = {s["lba"]: (s["kind"], s["error_register"], s["errors"], s["repair"])
        for s in r["failing_sectors"]}
assert seen == expected, seen
for s in r["failing_sectors"]:
    assert (s["cylinder"], s["head"], s["sector"]) == chs(r, s["lba"]), s
    assert s["map_cell"]["index"] == s["lba"] // 4, s

slow = {1000: 2, 2000: 5, 3000: 10, 4000: 20, 5000: 50, 6000: 150, 7000: 500}
kept = {s["lba"]: s for s in r["slowest_sectors"]}
for s in r["slowest_sectors"]:
    assert s["class"] == CLASS_NAMES[class_of_ms(s["time_us"] / 1000)], s
    assert (s["cylinder"], s["head"], s["sector"]) == chs(r, s["lba"]), s
for lba, ms in slow.items():
    assert lba in kept, "slow sector %d is not among the slowest: %s" % (lba, sorted(kept))
    assert kept[lba]["time_us"] >= ms * 1000, kept[lba]
    # Its own class, unless the machine held the sleep up past the next bound.
    assert CLASS_NAMES.index(kept[lba]["class"]) >= class_of_ms(ms), kept[lba]
    if kept[lba]["class"] != CLASS_NAMES[class_of_ms(ms)]:
        print("slow sector %d (%d ms) measured %d us" % (lba, ms, kept[lba]["time_us"]))
times = [s["time_us"] for s in r["slowest_sectors"]]
assert times == sorted(times, reverse=True), times

# The histogram agrees with the list: every sector slower than the list's
# last one is in the list.
counts = [h["sectors"] for h in r["histogram"]]
assert [h["class"] for h in r["histogram"]] == CLASS_NAMES
assert sum(counts) == 12800, counts
floor = class_of_ms(times[-1] / 1000)
for c in range(floor + 1, len(CLASS_NAMES)):
    assert counts[c] == sum(1 for s in r["slowest_sectors"] if s["class"] == CLASS_NAMES[c]), (c, counts)
assert sum(counts[2:]) >= 7, counts
EOF

check_python "repairing session: the map's cells" << 'EOF'
import os
from surface_report import *
r = load_valid("report.json", os.environ["SCHEMA"])
image = render("map.svg")
colours = r["map"]["error_colours"]
repaired = r["map"]["repaired_colour"]
# A repaired sector's cell shows the repaired colour, a still bad one its
# error's colour: UNC and AMNF were rewritten, IDNF and the UNC that takes
# no write are still bad.
assert [(s["lba"], s["repair"]) for s in r["failing_sectors"]] == [
    (100, "rewrite ok"), (200, "rewrite ok"), (300, "rewrite failed"), (400, "rewrite failed")]
for s in r["failing_sectors"]:
    wanted = repaired if s["repair"] == "rewrite ok" else colours[s["kind"]]
    seen = pixel_colour(image, s["map_cell"])
    assert seen == wanted, "cell of failing sector %d is %s, not %s" % (s["lba"], seen, wanted)
class_colours = [h["map_colour"] for h in r["histogram"]]
assert len(set(class_colours + list(colours.values()) + [repaired])) == (
    len(class_colours) + len(colours) + 1)
# Failures in red tones, slowness from 10 ms on in yellow to orange, the
# fast classes in greys, the repaired sectors in none of these.
def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))
for kind, colour in colours.items():
    red, green, blue = rgb(colour)
    assert red > green + 40 and red >= blue, "%s is %s, no red tone" % (kind, colour)
for h in r["histogram"]:
    red, green, blue = rgb(h["map_colour"])
    if CLASS_FROM_MS[CLASS_NAMES.index(h["class"])] >= 10:
        assert red >= 0xe0 and 0x60 <= green <= 0xf8 and blue < 0x80 and red > green, (
            "%s is %s, not yellow to orange" % (h["class"], h["map_colour"]))
    else:
        assert red == green == blue, "%s is %s, not grey" % (h["class"], h["map_colour"])
red, green, blue = rgb(repaired)
assert blue > red and blue > green, repaired
# Each legend entry with its count, and the LBA and cylinder at the start of
# each row of cells.
svg = open("map.svg").read()
for h in r["histogram"]:
    assert ">%s (%d)</text>" % (h["class"], h["sectors"]) in svg, h
for label in ("failed: UNC (1)", "failed: IDNF (1)", "failed: AMNF (0)", "failed: timeout (0)",
              "failed, repaired (2)", "not tested (0)"):
    assert ">%s</text>" % label in svg, label
m = r["map"]
per_row = m["columns"] * m["sectors_per_cell"]
for row in (0, 1, m["rows"] - 1):
    lba = row * per_row
    assert ">LBA %d, cyl %d</text>" % (lba, lba // 128) in svg, (row, lba)
assert svg.count(">LBA ") == m["rows"], svg.count(">LBA ")
slow = {s["lba"]: s for s in r["slowest_sectors"] if s["lba"] in (1000, 2000, 3000, 4000, 5000, 6000, 7000)}
assert len(slow) == 7, sorted(slow)
for s in slow.values():
    wanted = class_colours[CLASS_NAMES.index(s["class"])]
    seen = pixel_colour(image, s["map_cell"])
    assert seen == wanted, "cell of slow sector %d is %s, not %s" % (s["lba"], seen, wanted)
# A cell far from every injected sector shows a time class.
quiet = {"x": r["map"]["left"] + 63 * 10, "y": r["map"]["top"] + 40 * 10, "width": 10, "height": 10}
assert pixel_colour(image, quiet) in class_colours, pixel_colour(image, quiet)
assert image.size[0] >= r["map"]["left"] + r["map"]["columns"] * r["map"]["cell_width"]
EOF
grep -qF 'TEST CARD &lt;&amp;&gt; &quot;X&quot;' map.svg || fail "the map's title does not hold the model, escaped"
count=$((count + 1))

# Without repair every failing sector is listed; mke2fs takes the list.
rm -f card.img
printf 'unc 100 400\namnf 200\nidnf 300\n' > faults.txt
run_vata $'3n\033' --drive "socket1=card.img,geometry=100/4/32,faults=faults.txt" \
  --report=report.json --bad-sectors=bad.txt
check_equal "session without repair: exit code" 0 "$rc"
check_equal "session without repair: every failing sector" $'100\n200\n300\n400' "$(cat bad.txt)"
check_python "session without repair: the report" << 'EOF'
import os
from surface_report import *
r = load_valid("report.json", os.environ["SCHEMA"])
assert [(s["lba"], s["repair"]) for s in r["failing_sectors"]] == [
    (100, "not wanted"), (200, "not wanted"), (300, "not wanted"), (400, "not wanted")]
assert r["totals"]["not_repaired"] == 4 and r["map"]["file"] is None, r["totals"]
EOF
mke2fs -F -q -b 1024 -l bad.txt card.img > mke2fs.out 2>&1
check_equal "mke2fs -l with the list: exit code (output: $(cat mke2fs.out))" 0 "$?"
check_equal "mke2fs -l with the list: nothing said" "" "$(cat mke2fs.out)"
check_equal "dumpe2fs -b: the bad blocks mke2fs took" $'100\n200\n300\n400' "$(dumpe2fs -b card.img 2> /dev/null)"

# The kinds every sector of a drive has: ABRT when the drive refuses READ
# VERIFY, a timeout when it stays busy; reached over the ports this time.
for kind in ABRT timeout; do
  rm -f small.img
  if [ $kind = ABRT ]; then echo "abort 40" > faults.txt; else echo "busy 60000 40" > faults.txt; fi
  run_vata $'3n\033' --access=ports --drive "master=small.img,geometry=4/2/8,faults=faults.txt" \
    --report=report.json --bad-sectors=bad.txt --map=map.svg
  check_equal "$kind on every sector: exit code" 0 "$rc"
  check_equal "$kind on every sector: all of them in the list" "$(seq 0 63)" "$(cat bad.txt)"
  KIND=$kind check_python "$kind on every sector: report and map" << 'EOF'
import os
from surface_report import *
kind = os.environ["KIND"]
r = load_valid("report.json", os.environ["SCHEMA"])
assert r["access"] == {"path": "ports", "location": "1F0h master", "io_base": 496, "drive": 0}
assert len(r["failing_sectors"]) == 64 and r["totals"]["repaired"] == 0, r["totals"]
register = 0x04 if kind == "ABRT" else None
for s in r["failing_sectors"]:
    assert (s["kind"], s["error_register"], s["errors"], s["repair"]) == (
        kind, register, [kind], "not wanted"), s
image = render("map.svg")
for s in r["failing_sectors"]:
    assert pixel_colour(image, s["map_cell"]) == r["map"]["error_colours"][kind], s
EOF
done

# A card of 4/2/8 whose LBA reaches 80 sectors: the 16 beyond the geometry
# are tested by LBA; one failing there is listed and reported with its LBA
# alone, and the map counts every sector.
head -c $((80 * 512)) /dev/zero > lbacard.img
echo "unc 75" > faults.txt
rm -f report.json bad.txt map.svg
run_vata $'3n\033' --drive "socket1=lbacard.img,geometry=4/2/8,faults=faults.txt,lba48=yes" \
  --report=report.json --bad-sectors=bad.txt --map=map.svg
check_equal "beyond the geometry: exit code" 0 "$rc"
check_equal "beyond the geometry: the list" "75" "$(cat bad.txt)"
check_python "beyond the geometry: the report" << 'EOF'
import os
from surface_report import *
r = load_valid("report.json", os.environ["SCHEMA"])
assert r["tested_geometry"] == {"cylinders": 4, "heads": 2, "sectors_per_track": 8,
                                "sectors": 80}, r["tested_geometry"]
assert r["sectors_tested"] == 80 and r["totals"]["defective"] == 1, r["totals"]
assert r["drive"]["capacity_sectors"] == 80 and r["drive"]["lba48_capacity_sectors"] == 80, r["drive"]
s = r["failing_sectors"][0]
assert (s["lba"], s["cylinder"], s["head"], s["sector"]) == (75, None, None, None), s
cells = r["map"]["cells"] * r["map"]["sectors_per_cell"]
assert cells >= 80, r["map"]
image = render("map.svg")
assert pixel_colour(image, s["map_cell"]) == r["map"]["error_colours"]["UNC"], s
EOF

# A drive whose IDENTIFY fails: the report says so; no list and no map are
# written, and standard error says why.
echo "abort EC" > faults.txt
rm -f report.json bad.txt map.svg
run_vata $'3\033' --drive "socket1=small.img,geometry=4/2/8,faults=faults.txt" \
  --report=report.json --bad-sectors=bad.txt --map=map.svg
check_equal "IDENTIFY failing: exit code" 0 "$rc"
check_equal "IDENTIFY failing: standard error" \
  "vata: surface test not started (Error reading ID Data): bad.txt not written
vata: surface test not started (Error reading ID Data): map.svg not written
" "$err"
[ ! -e bad.txt ] && [ ! -e map.svg ] || fail "IDENTIFY failing: a list or map was written"
check_python "IDENTIFY failing: the report" << 'EOF'
import os
from surface_report import *
r = load_valid("report.json", os.environ["SCHEMA"])
assert (r["end"], r["complete"], r["not_started_reason"]) == (
    "not started", False, "Error reading ID Data"), r
assert r["drive"] is None and r["map"] is None and r["sectors_tested"] == 0, r
EOF

# --report=-: the report alone on standard output, every other line on
# standard error; the report's result and exit code are the run's, and its
# version the program's.
version=$("$vata" --version)
while IFS='|' read -r what faults extra result; do
  printf '%s\n' "$faults" | tr '^' '\n' > faults.txt
  rm -f stdout-card.img
  # shellcheck disable=SC2086
  run_vata '' --surface-test --drive "socket1=stdout-card.img,geometry=20/2/16,faults=faults.txt" \
    --report=- $extra
  RC=$rc RESULT=$result VERSION=${version#vata } check_python "--report=-, $what: the report on standard output" << 'EOF2'
import json, os
from surface_report import *
with open(os.environ["SCHEMA"]) as f:
    schema = json.load(f)
import jsonschema
r = json.load(open("stdout"))
jsonschema.validate(r, schema)
assert (r["result"], r["exit_code"], r["tool_version"]) == (
    os.environ["RESULT"], int(os.environ["RC"]), os.environ["VERSION"]), (r["result"], r["exit_code"], r["tool_version"])
assert r["tool"]["version"] == r["tool_version"]
EOF2
  count=$((count + 1))
  grep -q '^Result: ' <<<"$err" || [[ $result == "not run" ]] || fail "--report=-, $what: the totals are not on standard error: $err"
done <<'CASES'
a clean card|slow 5 1||clean
defective sectors left|unc 100-102||defective
every one repaired|unc 100-102|--repair|repaired
IDENTIFY failing|abort EC||not run
CASES
[ ! -e ./- ] || fail "--report=- made a file named -"
count=$((count + 1))

# Files that cannot be written are refused at start-up, before any test.
run_vata '' --report=no-such-folder/report.json
check_equal "report in a missing folder: exit code" 2 "$rc"
check_equal "report in a missing folder: message" \
  "vata: --report: cannot write no-such-folder/report.json: folder no-such-folder: No such file or directory; refused" \
  "$(head -1 <<< "$err")"
run_vata '' --report=same.svg --map=same.svg
check_equal "one file for two outputs: exit code" 2 "$rc"

finish
