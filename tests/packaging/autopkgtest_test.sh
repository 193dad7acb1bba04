#!/usr/bin/env bash
# Runs the package's autopkgtest (debian/tests/) the Debian way, with the null runner, which
# installs the package that the package test built (debian_package_test.sh, into PACKAGES)
# on this machine itself, runs the tests against the installed program, and removes the
# package again. Needs root, autopkgtest and that package; skips (exit 77), saying why,
# where one is missing. Usage: autopkgtest_test.sh SOURCE PACKAGES
set -euo pipefail
source=$1
packages=$2
[ "$(id -u)" -eq 0 ] || { echo "skipped: installing a package needs root"; exit 77; }
for tool in autopkgtest git flock; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
deb=$(ls "$packages"/talmero_*.deb 2>/dev/null) ||
  { echo "skipped: the package test built no package (it skipped or failed)"; exit 77; }
source "$(dirname "$0")/package_lock.sh"
TakePackageLock
if dpkg-query -W -f='${Status}' talmero 2>/dev/null | grep -q "install ok installed"; then
  echo "skipped: a talmero package is installed on this machine already"
  exit 77
fi

scratch=$(mktemp -d)
trap 'dpkg -r talmero >/dev/null 2>&1 || true; rm -rf "$scratch"' EXIT
# The tests of the commit that the package was built from.
git clone -q "$source" "$scratch/talmero"
git -C "$scratch/talmero" checkout -q "$(cat "$packages/commit")"
cp "$deb" "$scratch/"
# A testbed that another program's use of dpkg disturbed is tried again; a test that failed
# is not.
for attempt in 1 2 3; do
  WaitForDpkg
  status=0
  rm -rf "$scratch/out"
  autopkgtest --output-dir "$scratch/out" "$scratch/$(basename "$deb")" "$scratch/talmero/" \
    -- null >"$scratch/autopkgtest.log" 2>&1 || status=$?
  [ "$status" -ne 0 ] && grep -q -e 'testbed failure' -e 'dpkg/updates contains' \
    -e 'Could not get lock' "$scratch/autopkgtest.log" || break
  echo "autopkgtest: the testbed was busy (attempt $attempt), trying again"
done
if [ "$status" -ne 0 ]; then
  tail -n 60 "$scratch/autopkgtest.log"
  echo "autopkgtest failed with exit status $status"
  exit 1
fi
cat "$scratch/out/summary"
cat "$scratch/out/run-board-stdout"
echo "the autopkgtest passed on the installed package"
