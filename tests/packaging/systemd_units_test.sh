#!/usr/bin/env bash
# The example systemd service and timer pass systemd-analyze verify, with the service
# pointed at the built program; the service's sandbox rates below 2.5 in systemd-analyze
# security, lets the run write its board, and its system-call filter allows every call
# that the program and its interpreter make (traced with strace on a run that succeeds and
# one that fails). Skips (exit 77), saying why, where systemd-analyze is not installed, and
# at the end where a part could not be checked for want of a tool.
# Usage: systemd_units_test.sh SOURCE PROGRAM
set -euo pipefail
source=$1
program=$2
command -v systemd-analyze >/dev/null || { echo "skipped: no systemd-analyze"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unit="$scratch/talmero.service"
sed "s|^ExecStart=/usr/bin/talmero |ExecStart=$program |" \
  "$source/examples/schedule/talmero.service" >"$unit"
cp "$source/examples/schedule/talmero.timer" "$scratch/"
grep -q "^ExecStart=$program TALMERO.CFG$" "$unit"
grep -q "^Type=oneshot$" "$unit"
systemd-analyze verify --man=no "$unit" "$scratch/talmero.timer"
echo "the systemd units verify"

# The board's root directory is writable in the sandbox: the work files are made there.
board=$(sed -n 's/^WorkingDirectory=//p' "$unit")
grep -E "^ReadWritePaths=(.* )?$board( |$)" "$unit" >/dev/null ||
  { echo "ReadWritePaths= does not name the board's root directory $board"; exit 1; }

# The exposure rating, where this systemd can rate a unit file that is not installed.
unchecked=
if systemd-analyze security --help 2>/dev/null | grep -q -- '--offline'; then
  systemd-analyze security --offline=yes --no-pager "$unit" >"$scratch/security" 2>&1 || true
  score=$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$scratch/security")
  [ -n "$score" ] || { cat "$scratch/security"; echo "no exposure level"; exit 1; }
  echo "systemd-analyze security rates the service $score"
  awk -v score="$score" 'BEGIN { exit !(score < 2.5) }' ||
    { grep '✗' "$scratch/security"; echo "exposure $score is not below 2.5"; exit 1; }
else
  unchecked="not rated, as this systemd-analyze has no security --offline"
fi

# Every system call of a run is one that the filter allows.
if ! command -v strace >/dev/null; then
  echo "skipped: ${unchecked:+$unchecked; }the filter not checked, as strace is not installed"
  exit 77
fi
if ! strace -f -qq -o /dev/null true 2>/dev/null; then
  echo "skipped: ${unchecked:+$unchecked; }the filter not checked, as strace cannot trace here"
  exit 77
fi

# The system calls that filter items name: groups expanded, one name a line.
Expand() {
  local item
  for item in "$@"; do
    if [[ $item == @* ]]; then
      Expand $(systemd-analyze syscall-filter --no-pager "$item" |
        awk 'NR > 1 && $1 !~ /^#/ { print $1 }')
    else
      echo "$item"
    fi
  done
}
allowed=$(sed -n 's/^SystemCallFilter=\([^~]\)/\1/p' "$unit")
denied=$(sed -n 's/^SystemCallFilter=~//p' "$unit")
[ -n "$allowed" ] || { echo "the service has no system-call filter"; exit 1; }
Expand $allowed | sort -u >"$scratch/allowed"
Expand $denied | sort -u >"$scratch/denied"
comm -23 "$scratch/allowed" "$scratch/denied" >"$scratch/permitted"

# A run that succeeds, and one that fails (no output directory) through the error trap.
# LeakSanitizer cannot work under a tracer (a sanitizer build); the other tests find leaks.
asanOptions="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
for run in succeeds:0 fails:1; do
  name=${run%:*}
  cp -R "$source/examples/board" "$scratch/$name"
  [ "$name" = succeeds ] || rm -r "$scratch/$name/outbound"
  status=0
  (cd "$scratch/$name" && env -u COMSPEC ASAN_OPTIONS="$asanOptions" setsid \
    strace -f -qq -o "$scratch/$name.trace" "$program" TALMERO.CFG </dev/null >/dev/null 2>&1) ||
    status=$?
  [ "$status" = "${run#*:}" ] || { echo "the traced run that $name exited $status"; exit 1; }
done
sed -E -n 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' "$scratch/succeeds.trace" "$scratch/fails.trace" |
  sort -u >"$scratch/called"
[ -s "$scratch/called" ] || { echo "strace recorded no system call"; exit 1; }
unlisted=$(comm -23 "$scratch/called" "$scratch/permitted")
[ -z "$unlisted" ] || { echo "the system-call filter denies:" $unlisted; exit 1; }
if grep -q '^RestrictAddressFamilies=none$' "$unit" &&
   grep -E '^[0-9]+ +socket\(' "$scratch/succeeds.trace" "$scratch/fails.trace"; then
  echo "the run opens a socket, which RestrictAddressFamilies=none refuses"
  exit 1
fi
echo "the filter allows all $(wc -l <"$scratch/called") system calls that the runs made"
[ -z "${unchecked:-}" ] || { echo "skipped: $unchecked"; exit 77; }
