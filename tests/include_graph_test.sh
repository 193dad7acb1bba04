#!/usr/bin/env bash
# The house as src/layers.txt draws it: each folder of src/ includes only itself and the
# folders below it (those it stands on, and theirs), and the README's layout shows the same
# layers. Usage: include_graph_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"

failures=0
Fail() {
  echo "$1"
  failures=$((failures + 1))
}

# The layers: "folder: folders it stands on", bottom to top.
declare -A on=()
order=()
while IFS= read -r line; do
  [[ "$line" =~ ^([a-z]+):(.*)$ ]] || continue
  folder=${BASH_REMATCH[1]}
  for lower in ${BASH_REMATCH[2]}; do
    [[ -v on[$lower] ]] || Fail "src/layers.txt: $folder stands on $lower, which is not below it"
  done
  on[$folder]=${BASH_REMATCH[2]}
  order+=("$folder")
done <src/layers.txt

# Everything below a folder: what it stands on, and what that stands on, and so on.
declare -A below=()
for folder in "${order[@]}"; do
  all=""
  for lower in ${on[$folder]}; do all+=" $lower ${below[$lower]:-}"; done
  below[$folder]=$(tr ' ' '\n' <<<"$all" | sort -u | xargs)
done

for path in src/*/; do
  folder=$(basename "$path")
  if [[ ! -v on[$folder] ]]; then
    Fail "src/$folder: a folder without a layer in src/layers.txt"
    continue
  fi
  while IFS=: read -r file _ included; do
    target=${included#*\"}
    target=${target%%/*}
    [[ "$target" == "$folder" ]] && continue
    [[ " ${below[$folder]} " == *" $target "* ]] ||
      Fail "$file includes $target/, which is not below $folder/"
  done < <(grep -rnE '^#include "[a-z]+/' "src/$folder" || true)
done

# The README's layout shows the layers as src/layers.txt has them.
layers=$(grep -E '^[a-z]+:' src/layers.txt)
shown=$(awk '/^## Layout/ { layout = 1 } layout && /^```text$/ { block = 1; next }
             block && /^```$/ { exit } block { print }' README.md)
[[ "$layers" == "$shown" ]] ||
  Fail "README.md: the layout's layers differ from src/layers.txt:
$(diff <(echo "$layers") <(echo "$shown") || true)"

[[ $failures -eq 0 ]] &&
  echo "include graph: every folder includes only the layers below it"
exit $((failures > 0))
