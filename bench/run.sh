#!/usr/bin/env bash
# Builds TALMERO (Release, in build-bench/) and runs the comparison benchmark; arguments go to
# compare.py (--floor for the comparison with the floor program).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages gawk python3 time strace
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j "$(nproc)" --target talmero talmero-command floor_run >/dev/null
exec python3 bench/compare.py --build build-bench "$@"
