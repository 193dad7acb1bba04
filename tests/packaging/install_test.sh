#!/usr/bin/env bash
# Installs the build with cmake --install, and as a Debian package unpacked into a scratch
# root; runs each installed program on the example board. Usage: install_test.sh BUILD SOURCE
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs an installed talmero on a copy of the example board, without a terminal or COMSPEC.
run_board() {
  local program=$1 board
  board=$(mktemp -d "$scratch/board-XXXXXX")
  cp -R "$source/examples/board/." "$board"
  mkdir -p "$board/outbound"
  (cd "$board" && env -u COMSPEC setsid "$program" TALMERO.CFG </dev/null >"$board/stdout")
  for name in BULLETIN MSG00001 NEWS; do
    test -s "$board/outbound/$name.TXT" || { echo "no $name.TXT from $program"; exit 1; }
  done
  test "$(grep -c 'TALMERO Processing' "$board/ACTIVITY.LOG")" -eq 3
  test ! -s "$board/stdout"
}

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for file in bin/talmero libexec/talmero/talmero-command share/man/man1/talmero.1 \
            share/doc/talmero/TALMERO.CFG; do
  test -f "$scratch/prefix/$file" || { echo "not installed: $file"; exit 1; }
done
run_board "$scratch/prefix/bin/talmero"

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/package" >/dev/null
deb=$(ls "$scratch"/package/*.deb)
dpkg-deb --field "$deb" Package Version Depends
dpkg -x "$deb" "$scratch/root"
run_board "$scratch/root/usr/bin/talmero"
echo "installed and packaged programs ran"
