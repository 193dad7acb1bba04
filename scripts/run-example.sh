#!/usr/bin/env bash
# Builds TALMERO and runs it on the bundled example board, in a scratch copy, so that the
# checkout stays as it is. Installs the Debian packages it needs when run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
ensure_packages

# An existing build/ keeps its settings; a new one gets the default build type.
echo "Building TALMERO in build/ (the first time takes about half a minute) ..."
cmake -S . -B build >/dev/null
cmake --build build -j "$(nproc)" --target talmero talmero-command

board=$(mktemp -d "${TMPDIR:-/tmp}/talmero-XXXXXX")
cp -R examples/board/. "$board"
echo "Running build/talmero TALMERO.CFG in the scratch board $board ..."
program="$PWD/build/talmero"
status=0
(cd "$board" && "$program" TALMERO.CFG) || status=$?

# The program's closing screen stays in view: one line follows it, the longest of these
# that fits the terminal's width (on 80x24 the screen leaves one row for it and the prompt).
width=$(tput cols 2>/dev/null || echo 80)
[ "$width" -le 80 ] || width=80
count=$(find "$board/outbound" -name '*.TXT' | wc -l)
for line in "Exit status $status. In $board: outbound/ ($count .TXT files), ACTIVITY.LOG" \
            "Exit status $status. The board: $board" "Exit status $status."; do
  [ ${#line} -lt "$width" ] && break
done
echo "$line"
