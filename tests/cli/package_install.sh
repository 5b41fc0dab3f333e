#!/bin/bash
# The install rules and the Debian package as a user meets them: the files
# `cmake --install` puts in place, `lintian` on the .deb, and the package
# installed with dpkg into a fresh Debian root (debootstrap, minbase), where
# vata, its manual page and its completion must work.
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

DESTDIR=$work/stage cmake --install "$pkgbuild" --prefix /usr >/dev/null
installed=$(cd "$work/stage" && find . -type f | sort)
expected_files="./usr/bin/vata
./usr/share/bash-completion/completions/vata
./usr/share/doc/vata/README.md
./usr/share/doc/vata/changelog.gz
./usr/share/doc/vata/copyright
./usr/share/doc/vata/examples/faults.txt
./usr/share/man/man1/vata.1.gz"
check_equal "cmake --install: the installed files" "$expected_files" "$installed"
check_equal "cmake --install: the manual page is docs/vata.1" \
  "$(cat "$source_dir/docs/vata.1")" "$(gzip -dc "$work/stage/usr/share/man/man1/vata.1.gz")"
count=$((count + 1))
[[ -x $work/stage/usr/bin/vata ]] || fail "cmake --install: bin/vata is not executable"

# --- the .deb and lintian -------------------------------------------------
rm -f "$pkgbuild"/vata_*.deb
if ! (cd "$pkgbuild" && cpack -G DEB >"$work/cpack.log" 2>&1); then
  tail -20 "$work/cpack.log"
  fail "cpack -G DEB failed"
fi
deb=$(ls "$pkgbuild"/vata_*_*.deb 2>/dev/null | head -1)
if [[ -z $deb ]]; then
  fail "no .deb was built"
  finish
  exit 1
fi
check_equal "the package's files are those of cmake --install" "$expected_files" \
  "$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)"
count=$((count + 1))
if ! lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1; then
  fail "lintian finds errors in $(basename "$deb")"
  cat "$work/lintian.log"
fi
grep -q '^E:' "$work/lintian.log" && cat "$work/lintian.log"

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
