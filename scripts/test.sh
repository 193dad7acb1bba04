#!/usr/bin/env bash
# Builds TALMERO and runs every test: a release build with g++ in build-gcc/ (its tests include
# building, checking, installing and removing the Debian package, and the package's
# autopkgtest), one with clang++ in build-clang/, the tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/, then each fuzz target for 25 seconds
# (build-fuzz/). Never build/, which scripts/run-example.sh owns. Warnings are errors here
# (never in a user's build). Installs the Debian packages it needs when run as root; the
# package tests need root: as another user they are not built, and named as skipped. A suite that fails does not stop the later
# ones; the last line names every suite that failed and every test that skipped (exit 1 when
# any failed).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
source scripts/deps.sh
# Every package, before the first suite: the fuzzing at the end needs clang's runtime; the
# system-call check of the service needs strace; the package tests need the packaging tools.
ensure_packages clang git systemd strace "$(clang_runtime_package)" || exit 1
# Where clang came with the line above, the runtime of the version it brought.
ensure_packages "$(clang_runtime_package)" || exit 1
if [ "$(id -u)" -eq 0 ]; then
  ensure_packages debhelper dpkg-dev lintian autopkgtest || exit 1
fi
ensure_latin1_locale

jobs=$(nproc)
skipped=()
failed=()
# The skipped tests of the last ctest run in DIRECTORY, one "NAME: why" a line: the why is
# what a test script printed after "skipped: ", or the line after a test's "Skipped".
SkippedTests() {
  local directory=$1
  grep -oE '[^ ]+ \(Skipped\)$' "$directory/ctest.log" | sed 's/ (Skipped)$//' |
    while read -r name; do
      why=$(awk -v name="$name" '
        /^[0-9]+\/[0-9]+ Testing: / { current = substr($0, index($0, ": ") + 2); next }
        current != name { next }
        afterSkipped { print; exit }
        /^skipped: / { print substr($0, 10); exit }
        /: Skipped$/ { afterSkipped = 1 }
      ' "$directory/Testing/Temporary/LastTest.log")
      echo "${name}: ${why:-no reason given}"
    done
}

# Builds and tests one suite; a suite that fails is noted, and the next one runs.
# suite NAME BUILD-DIRECTORY CTEST-EXCLUDE CMAKE-OPTIONS...
suite() {
  local name=$1 directory=$2 exclude=$3
  shift 3
  echo "== ${name} (in ${directory}/)"
  if ! cmake -S . -B "$directory" -DTALMERO_WERROR=ON "$@" >/dev/null; then
    failed+=("${name} (configure)")
    return
  fi
  if ! cmake --build "$directory" -j "$jobs"; then
    failed+=("${name} (build)")
    return
  fi
  ctest --test-dir "$directory" --output-on-failure -j "$jobs" ${exclude:+-E "$exclude"} |
    tee "$directory/ctest.log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || failed+=("${name} (tests)")
  local test
  while read -r test; do
    [ -n "$test" ] && skipped+=("${test%%:*} (${name})") && echo "skipped: $test"
  done < <(SkippedTests "$directory")
}

# The Debian package is built from the sources by its own rules, installed on this machine
# and its autopkgtest run on it: in one suite, as root only (TALMERO_PACKAGE_TESTS).
if [ "$(id -u)" -eq 0 ]; then
  package_tests=ON
else
  package_tests=OFF
  for test in DebianPackage DebianPackageAutopkgtest; do
    skipped+=("${test} (release build, g++)")
    echo "skipped: ${test}: installing a package needs root"
  done
fi
suite "release build, g++" build-gcc "" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ \
  -DTALMERO_PACKAGE_TESTS=$package_tests
suite "release build, clang++" build-clang "" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++ -DTALMERO_PACKAGE_TESTS=OFF
suite "sanitizers" build-sanitize "" -DCMAKE_BUILD_TYPE=Debug -DTALMERO_SANITIZE=ON \
  -DTALMERO_PACKAGE_TESTS=OFF
echo "== fuzzing (in build-fuzz/)"
bash scripts/fuzz.sh 25 || failed+=("fuzzing")

# Suite names hold commas, so the lists on the last line are joined by semicolons.
if [ ${#skipped[@]} -eq 0 ]; then
  skips="Nothing skipped."
else
  list=$(printf '; %s' "${skipped[@]}")
  skips="Skipped ${#skipped[@]} (see the skipped: lines above): ${list:2}."
fi
if [ ${#failed[@]} -eq 0 ]; then
  echo "All 4 suites passed (g++ and clang++ release builds, sanitizers, fuzzing). ${skips}"
else
  list=$(printf '; %s' "${failed[@]}")
  echo "FAILED ${#failed[@]} of 4 suites: ${list:2}. ${skips}"
  exit 1
fi
