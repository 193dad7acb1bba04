#!/usr/bin/env bash
# Builds the Debian package from a fresh clone with dpkg-buildpackage, checks it with lintian,
# installs it, runs talmero from PATH on the example board, reads its manual page, verifies
# the systemd units it ships, and removes it again; leaves the packages in PACKAGES for the
# autopkgtest (autopkgtest_test.sh). Needs root and the packaging tools, which
# scripts/test.sh installs; skips (exit 77) where they are missing. Usage: SOURCE PACKAGES
set -euo pipefail
source=$1
packages=$2
rm -rf "$packages"
[ "$(id -u)" -eq 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
for tool in dpkg-buildpackage dh lintian git flock; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
source "$(dirname "$0")/package_lock.sh"
TakePackageLock
if dpkg-query -W -f='${Status}' talmero 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a talmero package is installed on this machine already"
  exit 77
fi
git -C "$source" rev-parse HEAD >/dev/null 2>&1 || { echo "skipped: no git checkout"; exit 77; }

scratch=$(mktemp -d)
trap 'dpkg -r talmero >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
git clone -q "$source" "$scratch/talmero"
(cd "$scratch/talmero" && dpkg-buildpackage -us -uc -b >"$scratch/build.log" 2>&1) ||
  { tail -n 40 "$scratch/build.log"; exit 1; }
deb=$(ls "$scratch"/talmero_*.deb)
ls "$scratch"/talmero-dbgsym_*.deb >/dev/null || { echo "no debug-symbols package"; exit 1; }

# No error and no warning; the informational tags are printed for the record.
lintian --info --display-info "$scratch"/*.changes | tee "$scratch/lintian.log"
if grep -E '^[EW]: ' "$scratch/lintian.log"; then echo "lintian found errors or warnings"; exit 1; fi

dpkg-deb --field "$deb" Package Version Maintainer Depends
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/talmero/copyright |
  grep -x 'License: Expat' >/dev/null ||
  { echo "the copyright file does not name the Expat licence"; exit 1; }
dpkg-deb --contents "$deb" | grep -q 'usr/share/man/man1/talmero.1.gz' ||
  { echo "the manual page is not gzipped"; exit 1; }
WaitForDpkg
dpkg -i "$deb" >/dev/null
[ "$(command -v talmero)" = /usr/bin/talmero ] || { echo "talmero is not on PATH"; exit 1; }
bash "$source/tests/packaging/run_board.sh" talmero /usr/share/doc/talmero/examples/board
grep -q ' /usr/bin/talmero TALMERO.CFG$' /usr/share/doc/talmero/examples/crontab ||
  { echo "the installed crontab does not name /usr/bin/talmero"; exit 1; }
if command -v man >/dev/null; then
  man -P cat talmero 2>/dev/null | grep -q "TALMERO" || { echo "man talmero shows nothing"; exit 1; }
fi
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify /usr/share/doc/talmero/examples/talmero.service \
    /usr/share/doc/talmero/examples/talmero.timer
fi

files=$(dpkg -L talmero | while read -r path; do [ -f "$path" ] && echo "$path"; done)
dpkg -r talmero >/dev/null
for path in $files; do
  [ ! -e "$path" ] || { echo "left behind by dpkg -r: $path"; exit 1; }
done
mkdir -p "$packages"
cp "$deb" "$packages/"
git -C "$scratch/talmero" rev-parse HEAD >"$packages/commit"
echo "the Debian package built, passed lintian, installed, ran and was removed"
