#!/bin/bash
# The install rules and the Debian package as a user meets them: the files
# the install and package targets put in place under umask 022, 077 and 000,
# `lintian` on each .deb, and the package installed with dpkg into a fresh
# Debian root (debootstrap, minbase), where vata, its manual page and its
# completion must work.
#
# The package is built from its own build folder (tests and benchmarks off,
# no sanitizer), inside the tested build folder: package-check/. The fresh
# root is made once and kept there too (package-check/root-CODENAME), and
# copied for every run. Making it needs root and the network; without root
# the check says SKIPPED and passes, unless CI is set; as root, or under
# CI, anything missing fails it.
source "$(dirname "$0")/lib/check.bash" "$@"
export DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8
exec </dev/null

cache=$(dirname "$vata")/package-check
pkgbuild=$cache/build
mkdir -p "$cache"

missing() {
  if [[ $(id -u) != 0 && -z ${CI:-} ]]; then
    echo "SKIPPED: $1 (needs root; as root or under CI this check fails)"
    exit 0
  fi
  fail "$1"
  finish
  exit 1
}
for tool in cpack dpkg-deb dpkg-shlibdeps lintian debootstrap chroot man; do
  command -v "$tool" >/dev/null || missing "$tool is not installed (scripts/install-packages installs it)"
done

# --- the build folder of the package and cmake --install -------------------
if ! cmake -S "$source_dir" -B "$pkgbuild" -G Ninja -DVATA_TESTS=OFF -DVATA_BENCHMARKS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$work/configure.log" 2>&1 ||
  ! cmake --build "$pkgbuild" -j "${VATA_JOBS:-4}" >"$work/build.log" 2>&1; then
  cat "$work/configure.log" "$work/build.log" | tail -30
  fail "the package's build folder could not be built"
  finish
  exit 1
fi

# Installed and packed under umask 022, 077 and 000, by the targets the
# README names: the modes must come from the install rules, never from the
# builder's umask, and the targets build what they install.
expected_files="./usr/bin/vata
./usr/share/bash-completion/completions/vata
./usr/share/doc/vata/README.md
./usr/share/doc/vata/capacity-probe.schema.json
./usr/share/doc/vata/changelog.gz
./usr/share/doc/vata/copyright
./usr/share/doc/vata/examples/faults.txt
./usr/share/doc/vata/surface-report.schema.json
./usr/share/man/man1/vata.1.gz"
# expected_modes: "mode path" per entry of a listing, the program 0755,
# every other file 0644, every folder 0755.
expected_modes() {
  while read -r path; do
    case $path in
      */) echo "drwxr-xr-x $path" ;;
      ./usr/bin/vata) echo "-rwxr-xr-x $path" ;;
      *) echo "-rw-r--r-- $path" ;;
    esac
  done
}
for mask in 022 077 000; do
  # The manual page and the completion are made anew, so the target must
  # make them.
  rm -f "$pkgbuild"/doc/vata.1.gz "$pkgbuild"/completion/vata "$pkgbuild"/vata_*.deb
  if ! (umask $mask && DESTDIR=$work/stage-$mask cmake --build "$pkgbuild" --target install \
    >"$work/install-$mask.log" 2>&1); then
    tail -20 "$work/install-$mask.log"
    fail "the install target under umask $mask failed"
    continue
  fi
  stage=$work/stage-$mask/usr/local
  installed=$(cd "$stage" && find . -type f | sed 's|^\./|./usr/|' | sort)
  check_equal "the install target under umask $mask: the installed files" "$expected_files" "$installed"
  check_equal "the install target: the manual page is docs/vata.1" \
    "$(cat "$source_dir/docs/vata.1")" "$(gzip -dc "$stage/share/man/man1/vata.1.gz")"
  check_equal "the install target: the schema is docs/surface-report.schema.json" \
    "$(cat "$source_dir/docs/surface-report.schema.json")" "$(cat "$stage/share/doc/vata/surface-report.schema.json")"
  staged_modes=$(cd "$work/stage-$mask" && find . -mindepth 1 \( -type d -printf '%M %p/\n' \) -o \( -type f -printf '%M %p\n' \) | sed 's| \./usr/local| ./usr|' | sort -k2)
  check_equal "the install target under umask $mask: the modes" \
    "$(awk '{print $2}' <<<"$staged_modes" | sed 's|^\./usr/local|./usr|' | expected_modes)" "$staged_modes"

  if ! (umask $mask && cmake --build "$pkgbuild" --target package >"$work/cpack-$mask.log" 2>&1); then
    tail -20 "$work/cpack-$mask.log"
    fail "the package target under umask $mask failed"
    continue
  fi
  deb=$(ls "$pkgbuild"/vata_*_*.deb 2>/dev/null | head -1)
  if [[ -z $deb ]]; then
    fail "the package target under umask $mask built no .deb"
    continue
  fi
  check_equal "the package under umask $mask: its files are those of the install target" "$expected_files" \
    "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
  package_modes=$(dpkg-deb --fsys-tarfile "$deb" | tar -tv | awk '$6 != "./" {print $1, $6}' | sort -k2)
  check_equal "the package built under umask $mask: the modes" \
    "$(awk '{print $2}' <<<"$package_modes" | expected_modes)" "$package_modes"
  if ! lintian --fail-on error "$deb" >"$work/lintian-$mask.log" 2>&1; then
    fail "lintian finds errors in $(basename "$deb") packed under umask $mask"
    cat "$work/lintian-$mask.log"
  fi
  count=$((count + 1))
  if grep -E 'non-standard-(dir|file|executable)-perm' "$work/lintian-$mask.log"; then
    fail "lintian finds modes that are not Debian's in the package packed under umask $mask"
  fi
  count=$((count + 1))
done
count=$((count + 1))
[[ -x $work/stage-022/usr/local/bin/vata ]] || fail "the install target: bin/vata is not executable"

# --- a fresh Debian root ---------------------------------------------------
[[ $(id -u) == 0 ]] || missing "a fresh root for the package cannot be made without root"
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
[[ -n $codename ]] || missing "this system names no Debian release (VERSION_CODENAME)"
base=$cache/root-$codename
if [[ ! -f $base/.complete ]]; then
  mirror=$(bash "$source_dir/scripts/debian-mirror" "$codename") ||
    missing "no apt source of this machine serves $codename"
  rm -rf "$base"
  echo "making a fresh $codename root from $mirror (once; kept in $base)"
  if ! debootstrap --variant=minbase --include=man-db "$codename" "$base" "$mirror" \
    >"$work/debootstrap.log" 2>&1; then
    tail -20 "$work/debootstrap.log"
    rm -rf "$base"
    missing "debootstrap could not make a fresh $codename root"
  fi
  touch "$base/.complete"
fi
root=$work/root
cp -a "$base" "$root"
cp "$deb" "$root/tmp/vata.deb"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 "$@"; }

count=$((count + 1))
if ! in_root dpkg -i /tmp/vata.deb >"$work/dpkg.log" 2>&1; then
  cat "$work/dpkg.log"
  fail "dpkg -i of the package in a fresh root"
fi
count=$((count + 1))
in_root dpkg-query -W -f='${Status}' vata | grep -q "install ok installed" ||
  fail "the package is not installed cleanly: $(in_root dpkg-query -W -f='${Status}' vata)"

check_equal "in the fresh root: vata --version" "$("$vata" --version)" "$(in_root vata --version 2>&1)"
check_equal "in the fresh root: man -w vata" "/usr/share/man/man1/vata.1.gz" "$(in_root man -w vata 2>&1)"
in_root env MANWIDTH=80 man --warnings vata >"$work/man.txt" 2>"$work/man.err"
check_equal "in the fresh root: the manual page renders without warnings" "" "$(cat "$work/man.err")"
count=$((count + 1))
grep -q '^SYNOPSIS' "$work/man.txt" || fail "in the fresh root: man vata shows no SYNOPSIS"

completion_in_root() {
  in_root bash -c 'source /usr/share/bash-completion/completions/vata || exit 1
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
    _vata; printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd " "' bash "$@"
}
check_equal "in the fresh root: completion of --acc" "--access=" "$(completion_in_root vata --acc)"
check_equal "in the fresh root: completion of --ports=" "emulated host" "$(completion_in_root vata --ports =)"
check_equal "in the fresh root: completion of a location" "master=" "$(completion_in_root vata --drive mas)"
check_equal "in the fresh root: completion is registered for vata" "complete -F _vata vata" \
  "$(in_root bash -c 'source /usr/share/bash-completion/completions/vata; complete -p vata')"

# The installed program at work: a session on the default card.
in_root vata -c <<<'read 0 0 1 1 /tmp/mbr.bin' >"$work/session.txt" 2>&1
check_equal "in the fresh root: a piped session ends with 0" "0" "$?"
check_equal "in the fresh root: read wrote one sector" "512" "$(stat -c %s "$root/tmp/mbr.bin" 2>&1)"
finish
