#!/usr/bin/env bash
# Runs every example command of the manual page's EXAMPLES section (the lines that begin
# with "$ ", each block of them in one shell), with /srv/opus standing for a copy of the
# example board and talmero for the built program; each must succeed and write nothing.
# Usage: man_examples_test.sh SOURCE PROGRAM
set -euo pipefail
source=$1
program=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The example blocks: the "$ " lines between .nf and .fi in the EXAMPLES section.
awk '
  /^\.SH / { inExamples = ($2 == "EXAMPLES") }
  inExamples && /^\.nf/ { block++; next }
  inExamples && /^\.fi/ { next }
  inExamples && /^\$ / { sub(/^\$ /, ""); print block "\t" $0 }
' "$source/docs/talmero.1" | sed 's/\\e/\\/g' >"$scratch/commands"
[ -s "$scratch/commands" ] || { echo "the manual page shows no example command"; exit 1; }

ran=0
for block in $(cut -f1 "$scratch/commands" | sort -un); do
  board="$scratch/board$block"
  cp -R "$source/examples/board" "$board"
  script=$(awk -F'\t' -v b="$block" '$1 == b { print $2 }' "$scratch/commands" |
    sed -e "s|/srv/opus|$board|g" -e "s|/usr/bin/talmero|$program|g" \
        -e "s|^talmero\\b|$program|" -e "s|&& talmero\\b|\\&\\& $program|g")
  echo "example $block:"
  echo "$script" | sed 's/^/  /'
  (cd "$scratch" && env -u COMSPEC setsid bash -euc "$script" </dev/null >"$scratch/out" 2>&1) ||
    { echo "example $block failed:"; cat "$scratch/out"; exit 1; }
  [ ! -s "$scratch/out" ] || { echo "example $block wrote:"; cat "$scratch/out"; exit 1; }
  ran=$((ran + 1))
done
echo "$ran example blocks of the manual page ran"
