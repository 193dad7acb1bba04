#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time, starting from the
# seed corpus in tests/fuzz_corpus (which stays as it is). Usage: fuzz.sh [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages clang "$(clang_runtime_package)"
ensure_packages "$(clang_runtime_package)"

seconds=${1:-25}
cmake -S . -B build-fuzz -DTALMERO_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALMERO_WERROR=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"
for target in line_reader configuration work_list command_line; do
  found=$(mktemp -d)
  echo "fuzzing ${target} for ${seconds} s"
  build-fuzz/tests/fuzz/${target}_fuzz -max_total_time="$seconds" -max_len=4096 \
    -print_final_stats=1 "$found" "tests/fuzz_corpus/${target}" 2>&1 | tail -n 3
  rm -rf "$found"
done
