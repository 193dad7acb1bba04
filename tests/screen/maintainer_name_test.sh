#!/usr/bin/env bash
# The maintainer settings reach the program as they were given, whatever characters they
# hold: a double quote or a backslash in a name neither breaks the build nor changes the name.
# Usage: maintainer_name_test.sh SOURCE_DIR CXX [EMULATOR...]  (the emulator of a cross build)
set -euo pipefail
source_dir=$1
compiler=$2
emulator=("${@:3}")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

name='Jo "Ace" O\Neil'
node='2:3\4/5'
cmake -S "$source_dir" -B "$scratch/build" -DTALMERO_TESTS=OFF -DTALMERO_BENCH=OFF \
  "-DmaintainerName=$name" "-DmaintainerNode=$node" >/dev/null
cat >"$scratch/show.cc" <<'PROGRAM'
#include <cstdio>

#include "screen/maintainer.h"

int main() {
  std::printf("%s\n%s\n%s\n", talmero::kMaintainerName, talmero::kMaintainerNode,
              talmero::kTitleLine);
}
PROGRAM
# Under an emulator, linked statically: it starts wherever the target's C library lies.
"$compiler" -std=c++20 ${emulator[0]:+-static} -I "$scratch/build/src/generated" "$scratch/show.cc" \
  -o "$scratch/show"
mapfile -t shown < <("${emulator[@]}" "$scratch/show")
title=${shown[2]:-}
if [[ "${shown[0]:-}" != "$name" || "${shown[1]:-}" != "$node" || ${#title} -ne 73 ||
      "$title" != "TALMERO.EXE "*" by $name ($node) "*" Version 1.00" ]]; then
  echo "the program shows:"
  printf '%s\n' "${shown[@]}"
  echo "instead of the name, the node and a 73-character title line naming both"
  exit 1
fi
echo "maintainer settings shown as given"
