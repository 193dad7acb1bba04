#!/usr/bin/env bash
# The include graph of src/: each folder includes only itself and the layers below it.
#   system, errors < names < files, process; system, errors < screen;
#   files < config; files, process, screen, config < run < worklist, convert, actlog, errtrap
#   < driver; names < command
# Folders on one layer do not include each other. Usage: include_graph_test.sh SOURCE_DIR
set -euo pipefail
cd "$1/src"

declare -A below=(
  [system]=""
  [errors]=""
  [names]="system errors"
  [files]="system errors names"
  [process]="system errors names"
  [screen]="system errors"
  [config]="system errors names files"
  [run]="system errors names files process screen config"
  [worklist]="system errors names files process screen config run"
  [convert]="system errors names files process screen config run"
  [actlog]="system errors names files process screen config run"
  [errtrap]="system errors names files process screen config run"
  [driver]="system errors names files process screen config run worklist convert actlog errtrap"
  [command]="system errors names"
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
