# Sourced by the tests that install the talmero package on this machine (the package test
# and its autopkgtest): one lock for all of them, whichever checkout or build runs them, so
# that two test runs at once never install or remove the package under each other.
package_lock=/run/lock/talmero-package-test.lock
[ -d /run/lock ] || package_lock=/tmp/talmero-package-test.lock

# Holds the lock until the calling script ends; skips (exit 77) when another run keeps it
# for longer than ten minutes.
TakePackageLock() {
  exec 9>>"$package_lock"
  if ! flock -n 9; then
    echo "waiting for another test run that installs the talmero package ..."
    flock -w 600 9 ||
      { echo "skipped: another test run has held $package_lock for 10 minutes"; exit 77; }
  fi
}

# Waits (two minutes at most) until no other program works on the package database, which
# anything on the machine may do (apt-get, another checkout's tests): autopkgtest refuses to
# start while dpkg's journal holds entries.
WaitForDpkg() {
  local waited=0
  while { lslocks -n -o PATH 2>/dev/null | grep -q '^/var/lib/dpkg/lock' ||
          [ -n "$(ls -A /var/lib/dpkg/updates 2>/dev/null)" ]; } && [ "$waited" -lt 120 ]; do
    sleep 2
    waited=$((waited + 2))
  done
}
