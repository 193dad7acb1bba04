#!/usr/bin/env bash
# The include graph of src/: each folder includes only itself and the layers below it.
#   platform < screen < config < run < worklist, convert, actlog, errtrap < driver
#   platform < command
# Folders on one layer do not include each other. Usage: include_graph_test.sh SOURCE_DIR
set -euo pipefail
cd "$1/src"

declare -A below=(
  [platform]=""
  [screen]="platform"
  [config]="platform"
  [run]="platform screen config"
  [worklist]="platform screen config run"
  [convert]="platform screen config run"
  [actlog]="platform screen config run"
  [errtrap]="platform screen config run"
  [driver]="platform screen config run worklist convert actlog errtrap"
  [command]="platform"
)

failures=0
for folder in */; do
  folder=${folder%/}
  if [[ ! -v below[$folder] ]]; then
    echo "src/$folder: a folder without a layer"
    failures=$((failures + 1))
    continue
  fi
  while IFS=: read -r file _ included; do
    target=${included#*\"}
    target=${target%%/*}
    [[ "$target" == "$folder" ]] && continue
    if [[ " ${below[$folder]} " != *" $target "* ]]; then
      echo "src/$file includes $target/, which is not below $folder/"
      failures=$((failures + 1))
    fi
  done < <(grep -rnE '^#include "[a-z]+/' "$folder" || true)
done

[[ $failures -eq 0 ]] && echo "include graph: every folder includes only the layers below it"
exit $((failures > 0))
