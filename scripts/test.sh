#!/usr/bin/env bash
# Builds TALMERO and runs every test: a release build with g++ (its tests include building,
# checking, installing and removing the Debian package) and one with clang++, the tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, then each fuzz target for 25
# seconds. Warnings are errors here (never in a user's build). Installs the Debian packages
# it needs when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages clang debhelper dpkg-dev lintian git
ensure_latin1_locale

jobs=$(nproc)
# suite NAME BUILD-DIRECTORY CTEST-EXCLUDE CMAKE-OPTIONS...
suite() {
  local name=$1 directory=$2 exclude=$3
  shift 3
  echo "== ${name}"
  cmake -S . -B "$directory" -DTALMERO_WERROR=ON "$@" >/dev/null
  cmake --build "$directory" -j "$jobs"
  ctest --test-dir "$directory" --output-on-failure -j "$jobs" ${exclude:+-E "$exclude"}
}

# The Debian package is built from the sources by its own rules: once is enough.
suite "release build, g++" build "" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++
suite "release build, clang++" build-clang DebianPackage -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++
suite "sanitizers" build-sanitize DebianPackage -DCMAKE_BUILD_TYPE=Debug -DTALMERO_SANITIZE=ON
bash scripts/fuzz.sh 25

echo "All suites passed: g++ and clang++ release builds, sanitizers, fuzzing."
