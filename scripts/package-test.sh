#!/usr/bin/env bash
# Checks the Debian package on a clean Debian 12: installs it with apt-get into a fresh chroot made
# by debootstrap from Debian's mirror and checks that the catalogue names the bundled instrument,
# the installed program plays it through a JACK server, the desktop entry validates and the
# desktop's databases know the document types; then that a reinstall keeps the entry and that
# removing the package takes out that entry, and only that one, and the document types with it.
#
# Slow (the first run makes the base system, a few minutes; every run downloads the package's
# dependencies), so scripts/test.sh does not run it. Needs root and the network.
#
#   bash scripts/package-test.sh [PACKAGE.deb]
#
# Without a package it builds one with scripts/package.sh. The base system is kept in
# build-package-test/ for the next run; DEBIAN_MIRROR chooses another mirror; KEEP_ROOT=1 keeps
# the chroot (its folder is printed) for a look after a failure.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: run as root (debootstrap, chroot and mount need it)" >&2
  exit 2
fi
if [ $# -ge 1 ]; then
  deb=$(realpath "$1")
else
  bash scripts/package.sh
  deb=$(realpath build-package/tarvessa_*.deb)
fi
[ -f "$deb" ] || { echo "package-test: no package $deb" >&2; exit 2; }

mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
work=$PWD/build-package-test
base=$work/bookworm-minbase.tar
mkdir -p "$work"
if [ ! -f "$base" ]; then
  echo "== making a Debian 12 base system (once)"
  rm -rf "$work/base"
  debootstrap --variant=minbase bookworm "$work/base" "$mirror"
  tar -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf "$work/base"
fi

root=$(mktemp -d "$work/root.XXXXXX")
jack_pid=
mounted() { grep -q " $root/$1 " /proc/mounts; }
cleanup() {
  if [ -n "$jack_pid" ]; then
    kill "$jack_pid" 2>/dev/null || true
    wait "$jack_pid" 2>/dev/null || true
  fi
  # Whatever still runs in the chroot (a server a package started) holds its mounts.
  for proc in /proc/[0-9]*; do
    if [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ]; then kill "${proc#/proc/}" 2>/dev/null || true; fi
  done
  for m in dev/shm proc; do
    if mounted "$m"; then umount "$root/$m" || umount -l "$root/$m" || true; fi
  done
  if [ "${KEEP_ROOT:-0}" = 1 ]; then
    echo "package-test: the chroot stays in $root"
  elif ! grep -q " $root/" /proc/mounts; then
    rm -rf "$root"
  else
    echo "package-test: $root still has something mounted; left in place" >&2
  fi
}
trap cleanup EXIT

tar -C "$root" -xf "$base"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
# JACK keeps its shared memory and sockets in /dev/shm: a private one keeps the chroot's server
# apart from every other on this machine.
mkdir -p "$root/dev/shm"
mount -t tmpfs -o size=256m tmpfs "$root/dev/shm"
cp "$deb" "$root/tmp/"
deb_name=$(basename "$deb")

# A command in the chroot, with a clean environment. (chroot and env replace themselves with the
# command, so a background one's $! is the command's own process.)
in_root_command=(chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
                 HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
in_root() { "${in_root_command[@]}" "$@"; }

failures=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}
catalogue=$root/etc/xdg/Belcano/Instruments.conf
lists_instrument() { in_root tarvessa --list-instruments | grep -qx "$1"; }
in_catalogue() { [ -f "$catalogue" ] && grep -qix "\[$1\]" "$catalogue"; }
types_known() { [ -f "$root/usr/share/mime/application/x-tarvessa-document.xml" ]; }
entry_cached() { grep -q "application/x-tarvessa-document=.*tarvessa.desktop" "$root/usr/share/applications/mimeinfo.cache" 2>/dev/null; }

echo "== installing $deb_name on a clean Debian 12"
in_root apt-get update -q
in_root sh -c "cd /tmp && apt-get install -y -q ./$deb_name"

check "tarvessa --list-instruments names Tarvessa in /usr/lib/vst" lists_instrument $'Tarvessa\t/usr/lib/vst'
check "the desktop entry validates" in_root desktop-file-validate /usr/share/applications/tarvessa.desktop
check "the MIME database knows the document type" types_known
check "the desktop database opens documents with tarvessa.desktop" entry_cached

plays() {
  "${in_root_command[@]}" jackd --no-realtime -d dummy -r 44100 -p 256 >"$root/tmp/jackd.log" 2>&1 &
  jack_pid=$!
  local up=1
  for _ in $(seq 100); do in_root jack_lsp >/dev/null 2>&1 && { up=0; break; }; sleep 0.1; done
  [ "$up" = 0 ] || { echo "jackd did not start:" >&2; cat "$root/tmp/jackd.log" >&2; return 1; }
  in_root tarvessa --headless --protocol Asio --driver "Asio JACK" --instrument Tarvessa --seconds 1
  local status=$?
  kill "$jack_pid" 2>/dev/null || true
  wait "$jack_pid" 2>/dev/null || true
  jack_pid=
  return $status
}
check "the installed program plays the installed instrument through JACK" plays

# An instrument registered by someone else must outlive the package.
mkdir -p "$root/usr/local/lib/vst"
cp "$root/usr/lib/vst/Tarvessa.so" "$root/usr/local/lib/vst/Other.so"
in_root tarvessa --add-instrument Other /usr/local/lib/vst >/dev/null

echo "== reinstalling"
in_root dpkg -i "/tmp/$deb_name"
check "a reinstall keeps Tarvessa in the catalogue" lists_instrument $'Tarvessa\t/usr/lib/vst'

echo "== removing"
in_root apt-get remove -y -q tarvessa
check "removal leaves no Tarvessa entry in the catalogue" eval '! in_catalogue Tarvessa'
check "removal keeps the other instrument's entry" in_catalogue Other
check "removal takes the document type out of the MIME database" eval '! types_known'
check "removal takes tarvessa.desktop out of the desktop database" eval '! entry_cached'

echo "== purging"
in_root apt-get purge -y -q tarvessa
check "purging keeps a catalogue that still lists other instruments" in_catalogue Other
sed -i '/^\[Other\]/,$d' "$catalogue"
in_root dpkg -i "/tmp/$deb_name"
in_root apt-get purge -y -q tarvessa
check "purging removes a catalogue left empty" test ! -e "$catalogue"

if [ "$failures" -ne 0 ]; then
  echo "package-test: $failures check(s) failed" >&2
  exit 1
fi
echo "package-test: all checks passed"
