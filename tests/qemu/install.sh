#!/bin/bash
# Installs what the QEMU check needs: the plain Debian packages through
# scripts/install-packages, and qemu-system-x86 from the backports suite,
# because the CompactFlash device model ide-cf exists only from QEMU 8.0 on.
# The backports suite is added with the mirror this machine's apt sources
# already use, so no mirror is named here. When backports cannot be had,
# the release's own QEMU is installed (the check then runs ide-hd only).
# Safe to run again: it installs only what is missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
log() { echo "qemu-install: $*" >&2; }

has_ide_cf() {
  command -v qemu-system-x86_64 >/dev/null 2>&1 &&
    qemu-system-x86_64 -device help 2>/dev/null | grep -q '"ide-cf"'
}

# The URI of the first apt source that serves this release's suites.
debian_mirror_uri() { bash "$src/scripts/debian-mirror" "$1"; }

bash "$src/scripts/install-packages" || exit 1
has_ide_cf && exit 0
if [ "$(id -u)" != 0 ]; then
  log "not root: cannot install qemu-system-x86 from backports"
  command -v qemu-system-x86_64 >/dev/null 2>&1
  exit
fi

export DEBIAN_FRONTEND=noninteractive
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
list=/etc/apt/sources.list.d/vata-backports.sources
if [ -n "$codename" ] && [ ! -f "$list" ]; then
  if uri=$(debian_mirror_uri "$codename"); then
    log "adding ${codename}-backports from the mirror of the ${codename} sources"
    printf 'Types: deb\nURIs: %s\nSuites: %s-backports\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" "$codename" > "$list"
  else
    log "no apt source for ${codename} found; backports not added"
  fi
fi
apt-get update -q >/dev/null 2>&1 || log "apt-get update failed"
if [ -f "$list" ] && apt-get install -y -q --no-install-recommends -t "${codename}-backports" qemu-system-x86 >/dev/null; then
  :
else
  log "qemu-system-x86 from backports could not be installed; trying the release's own"
  apt-get install -y -q --no-install-recommends qemu-system-x86 >/dev/null || { log "qemu-system-x86 could not be installed"; exit 1; }
fi
command -v qemu-system-x86_64 >/dev/null 2>&1
