#!/usr/bin/env bash
# Builds TALMERO and runs every test: once as released, once under AddressSanitizer and
# UndefinedBehaviorSanitizer, then each fuzz target for 25 seconds. Installs the Debian
# packages it needs when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages

jobs=$(nproc)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTALMERO_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

bash scripts/fuzz.sh 25
