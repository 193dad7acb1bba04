#!/usr/bin/env bash
# Installs the build with cmake --install into a scratch prefix, checks that the installed
# schedule examples name the installed program, and runs that program on a copy of the
# installed example board, without a terminal or COMSPEC. Usage: install_test.sh BUILD SOURCE
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
examples=$scratch/prefix/share/doc/talmero/examples
for file in bin/talmero libexec/talmero/talmero-command share/man/man1/talmero.1 \
            share/doc/talmero/examples/board/TALMERO.CFG \
            share/doc/talmero/examples/board/inbound/NEWS.SDA \
            share/doc/talmero/examples/board/outbound \
            share/doc/talmero/examples/talmero.service \
            share/doc/talmero/examples/talmero.timer share/doc/talmero/examples/crontab; do
  test -e "$scratch/prefix/$file" || { echo "not installed: $file"; exit 1; }
done
[ -z "$(ls -A "$examples/board/outbound")" ] || { echo "the installed outbound/ is not empty"; exit 1; }
grep -qx "0 4 \* \* \* cd /srv/opus && $scratch/prefix/bin/talmero TALMERO.CFG" \
  "$examples/crontab" || { echo "the installed crontab does not name the installed program"; exit 1; }
grep -qx "ExecStart=$scratch/prefix/bin/talmero TALMERO.CFG" "$examples/talmero.service" ||
  { echo "the installed service does not name the installed program"; exit 1; }
bash "$source/tests/packaging/run_board.sh" "$scratch/prefix/bin/talmero" "$examples/board"
echo "the installed program ran"
