#!/usr/bin/env bash
# Runs an installed talmero on a copy of the example board made as the README says
# (cp -R BOARD, nothing added), without a terminal or COMSPEC, and checks what it made.
# Usage: run_board.sh PROGRAM BOARD
set -euo pipefail
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
board=$scratch/board
cp -R "$2" "$board"
(cd "$board" && env -u COMSPEC setsid "$program" TALMERO.CFG </dev/null >"$board/stdout" \
  2>"$board/stderr")
for name in BULLETIN MSG00001 NEWS; do
  test -s "$board/outbound/$name.TXT" || { echo "no $name.TXT from $program"; exit 1; }
done
test "$(grep -c 'TALMERO Processing' "$board/ACTIVITY.LOG")" -eq 3
test ! -s "$board/stdout"
test ! -s "$board/stderr"
