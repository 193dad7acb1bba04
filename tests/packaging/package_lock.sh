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
