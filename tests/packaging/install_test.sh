#!/usr/bin/env bash
# Installs the build with cmake --install into a scratch prefix and runs the installed program
# on the example board, without a terminal or COMSPEC. Usage: install_test.sh BUILD SOURCE
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
for file in bin/talmero libexec/talmero/talmero-command share/man/man1/talmero.1 \
            share/doc/talmero/examples/TALMERO.CFG share/doc/talmero/examples/talmero.service \
            share/doc/talmero/examples/talmero.timer share/doc/talmero/examples/crontab; do
  test -f "$scratch/prefix/$file" || { echo "not installed: $file"; exit 1; }
done
bash "$source/tests/packaging/run_board.sh" "$scratch/prefix/bin/talmero" "$source"
echo "the installed program ran"
