#!/usr/bin/env bash
# Builds TALMERO and runs the comparison benchmark; arguments go to compare.py.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages gawk python3 time strace
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target talmero talmero-command >/dev/null
exec python3 bench/compare.py "$@"
