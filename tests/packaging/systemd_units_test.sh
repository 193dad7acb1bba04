#!/usr/bin/env bash
# The example systemd service and timer pass systemd-analyze verify, with the service
# pointed at the built program. Skips (exit 77) where systemd-analyze is not installed.
# Usage: systemd_units_test.sh SOURCE PROGRAM
set -euo pipefail
source=$1
program=$2
command -v systemd-analyze >/dev/null || { echo "skipped: no systemd-analyze"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
sed "s|^ExecStart=/usr/bin/talmero |ExecStart=$program |" \
  "$source/examples/schedule/talmero.service" >"$scratch/talmero.service"
cp "$source/examples/schedule/talmero.timer" "$scratch/"
grep -q "^ExecStart=$program TALMERO.CFG$" "$scratch/talmero.service"
grep -q "^Type=oneshot$" "$scratch/talmero.service"
systemd-analyze verify --man=no "$scratch/talmero.service" "$scratch/talmero.timer"
echo "the systemd units verify"
