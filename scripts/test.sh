#!/usr/bin/env bash
# Builds TALMERO and runs every test: a release build with g++ (its tests include building,
# checking, installing and removing the Debian package, and the package's autopkgtest) and
# one with clang++, the tests again under AddressSanitizer and UndefinedBehaviorSanitizer,
# then each fuzz target for 25 seconds. Warnings are errors here (never in a user's build).
# Installs the Debian packages it needs when run as root; the package tests need root and
# skip without it. The last line says what passed and names every test that skipped.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
# Every package, before the first suite: the fuzzing at the end needs clang's runtime; the
# system-call check of the service needs strace; the package tests need the packaging tools.
ensure_packages clang git systemd strace
ensure_packages "$(clang_runtime_package)"
if [ "$(id -u)" -eq 0 ]; then
  ensure_packages debhelper dpkg-dev lintian autopkgtest
fi
ensure_latin1_locale

jobs=$(nproc)
skipped=()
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

# suite NAME BUILD-DIRECTORY CTEST-EXCLUDE CMAKE-OPTIONS...
suite() {
  local name=$1 directory=$2 exclude=$3
  shift 3
  echo "== ${name}"
  cmake -S . -B "$directory" -DTALMERO_WERROR=ON "$@" >/dev/null
  cmake --build "$directory" -j "$jobs"
  ctest --test-dir "$directory" --output-on-failure -j "$jobs" ${exclude:+-E "$exclude"} |
    tee "$directory/ctest.log"
  local test
  while read -r test; do
    [ -n "$test" ] && skipped+=("${test%%:*} (${name})") && echo "skipped: $test"
  done < <(SkippedTests "$directory")
}

# The Debian package is built from the sources by its own rules, and its autopkgtest run on
# it: once is enough.
suite "release build, g++" build "" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
suite "release build, clang++" build-clang DebianPackage -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++
suite "sanitizers" build-sanitize DebianPackage -DCMAKE_BUILD_TYPE=Debug -DTALMERO_SANITIZE=ON
bash scripts/fuzz.sh 25

passed="All suites passed: g++ and clang++ release builds, sanitizers, fuzzing"
if [ ${#skipped[@]} -eq 0 ]; then
  echo "${passed}; nothing skipped."
else
  list=$(printf ', %s' "${skipped[@]}")
  echo "${passed}; skipped ${#skipped[@]} (see the skipped: lines above): ${list:2}."
fi
