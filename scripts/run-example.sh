#!/usr/bin/env bash
# Builds TALMERO and runs it on the bundled example board, in a scratch copy, so that the
# checkout stays as it is. Installs the Debian packages it needs when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target talmero talmero-command >/dev/null

board=$(mktemp -d "${TMPDIR:-/tmp}/talmero-example-XXXXXX")
cp -R examples/board/. "$board"
mkdir -p "$board/outbound"
program="$PWD/build/talmero"
status=0
(cd "$board" && "$program" TALMERO.CFG) || status=$?

echo
echo "TALMERO ended with exit status $status, in the example board $board"
echo "Converted files in $board/outbound:"
ls -l "$board/outbound"
echo "Activity log $board/ACTIVITY.LOG:"
cat "$board/ACTIVITY.LOG" 2>/dev/null || echo "  (none written)"
