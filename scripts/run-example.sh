#!/usr/bin/env bash
# Builds TALMERO and runs it on the bundled example board, in a scratch copy, so that the
# checkout stays as it is. Installs the Debian packages it needs when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages

echo "Building TALMERO in build/ ..."
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target talmero talmero-command >/dev/null

board=$(mktemp -d "${TMPDIR:-/tmp}/talmero-example-XXXXXX")
cp -R examples/board/. "$board"
mkdir -p "$board/outbound"
echo "Running build/talmero TALMERO.CFG in the scratch board $board ..."
program="$PWD/build/talmero"
status=0
(cd "$board" && "$program" TALMERO.CFG) || status=$?

# The program's closing screen stays in view: only a short pointer follows it.
echo "TALMERO ended with exit status $status. In the scratch board $board:"
echo "  .TXT files in outbound/ ($(ls "$board/outbound" | wc -l) of them), log in ACTIVITY.LOG"
