#!/usr/bin/env bash
# The porter's test: builds TALMERO for other Debian architectures with Debian's flags and
# checks that it behaves there as on this machine, byte for byte.
# Usage: scripts/port-test.sh [ARCH...]   (i386, armhf, arm64, s390x; none given: all four)
#
# For each architecture, in build-port/ARCH: a cross build with Debian's compiler and flags
# (the libraries of that architecture fetched with apt-get download, see cross.sh), its unit
# tests (natively for i386, under qemu-user for the others), then the example board, a board
# of tricky .SDA files, a tricky directory's DIR listing and a board whose .SDA file passes
# 4 GiB, each compared with what a native build with the same flags makes of them: the .TXT
# files, the listing (without its "Directory of" and "bytes free" lines) and the log
# (without its times). TZ=UTC and fixed file times. Tests that qemu-user cannot run are
# skipped, each named with its cause on a "skipped:" line. Without a binfmt_misc entry for
# qemu (a container), the test programs run through the emulator, as ctest runs them, the
# tests that start a program the build made are skipped, and the boards are not compared.
# Installs what it needs when run as root. Ends with a table, and exit status 1 when any
# architecture did not build, failed a test or made other outputs.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/cross.sh
[ $# -gt 0 ] || set -- i386 armhf arm64 s390x
work=$PWD/build-port
mkdir -p "$work"
jobs=${JOBS:-$(nproc)}  # JOBS=2: as many builds and tests at once as CI runs
# Boards live on a tmpfs where there is one: on ext4, qemu hands a 32-bit guest 64-bit
# directory positions that its readdir cannot hold.
scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "$work")/port-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
chmod 755 "$scratch"  # the tests' temporary folders, which some tests hand another user
export TZ=UTC

# Tests that no architecture but this one runs: the package suites build, install and start
# the package of this machine.
native_only='^(Install|DebianPackage|DebianPackageAutopkgtest|SystemdUnits)$'
# Where qemu-user itself falls short, test by test: "NAME -- cause" lines for ARCH.
QemuGaps() {
  [ "$1" = i386 ] && return 0
  local name
  for name in ProgramTest.{AMissingConfigurationFile,AOneLineSdaFile,AMissingInterpreterEndsWithTheFallbackMessage} \
      FaultTest.{LogOnAFullDiskKeepsTheTxtFileOfThatEntry,ReadOnlyTxtFileInTheWay,MissingOutputDirectory,ASdaFileThatVanishesAfterTheListing,AOneLineFileInTheMiddleOfAThousand} \
      FullDiskTest.AFileSizeLimitUnderTheOutputDirectoryLeavesWholeLines \
      ListingTest.{NoListingMeansCantFindAFile,ACommandTooLongOrHoldingANulIsNeverRun} \
      TerminalTypeTest.EveryEndingIsExactOnEveryTerminalType \
      UnattendedTest.WithATerminalAFailureStaysOnTheScreenAndGoesToARedirectedStandardError; do
    echo "$name -- qemu-user does not emulate TIOCGSID: tcgetsid answers garbage, so the program under a pseudo-terminal takes itself for unattended"
  done
  echo 'InterpreterEndTest.TheBundledInterpreterDiesWithAProgramKilledOutright -- under qemu-user /proc/PID/exe names qemu, not the bundled interpreter'
  echo 'ScreenWatcherTest.TheWatcherBlocksEverySignalAndTheRunNoneWhileItWorks -- qemu-user adds a thread of its own to the process, which the test counts as a second watcher'
  for name in TurnTest.AnEndingSignalEndsTheWaitForTheTurn \
      JobControlTest.BroughtToTheForegroundTheRunDrawsTheWholeScreen; do
    echo "$name -- under qemu-user /proc/PID/syscall shows the host's system-call numbers, not the guest's ppoll"
  done
  if [ "$1" = s390x ]; then
    for name in CharacterSetTest.GlyphsGoOutInTheLocalesCharacterSet \
        TerminalTest.{TheTerminalShowsWhatTheModelHolds,ATerminalThatCannotPositionGetsTheLinesOneAfterAnother}; do
      echo "$name -- a big-endian guest cannot read the host's little-endian locale files"
    done
  fi
}

# TestNames BUILD [CTEST-OPTION...]: the names of BUILD's tests, one a line.
TestNames() {
  local build=$1
  shift
  ctest --test-dir "$build" -N "$@" | sed -nE 's/^ *Test +#[0-9]+: //p'
}

# TestsToSkip BUILD ARCH: "NAME -- cause" for each test of BUILD that does not run for ARCH.
# Without a binfmt_misc entry the test programs run through the emulator, as ctest runs them,
# but a program that a test starts goes to the kernel, which cannot run it.
TestsToSkip() {
  local build=$1 arch=$2 name gap
  local -A gaps=()
  while read -r gap; do gaps[${gap%% -- *}]=${gap#* -- }; done < <(QemuGaps "$arch")
  local names starting
  names=$(TestNames "$build")
  starting=" $(TestNames "$build" -L starts-programs | tr '\n' ' ') "
  for name in "${!gaps[@]}"; do
    grep -qxF "$name" <<<"$names" || echo "warning: no test is named $name (a qemu gap)" >&2
  done
  while read -r name; do
    if [[ $name =~ $native_only ]]; then
      echo "$name -- a package suite, for this machine's packages only"
    elif ! cross_binfmt && [[ $starting == *" $name "* ]]; then
      echo "$name -- starts a program of $arch, which without a binfmt_misc entry for $cross_qemu the kernel cannot run"
    elif [ -n "${gaps[$name]:-}" ]; then
      echo "$name -- ${gaps[$name]}"
    fi
  done <<<"$names"
}

# RunTests BUILD ARCH: runs BUILD's tests but those that do not run for ARCH (each named on a
# "skipped:" line with its cause, and its "failed:" lines); sets $tests to the row's words.
# Fails when a test failed or none ran.
RunTests() {
  local build=$1 arch=$2 skips exclude status
  skips=$(TestsToSkip "$build" "$arch")
  [ -z "$skips" ] || sed 's/^\([^ ]*\) -- /skipped: \1: /' <<<"$skips"
  exclude=$(sed 's/ -- .*//; s/\./\\./g' <<<"$skips" | paste -sd '|')
  TMPDIR=$scratch ctest --test-dir "$build" -j "$jobs" ${exclude:+-E "^($exclude)\$"} \
    >"$build/ctest.log" 2>&1
  status=$?
  local failed ran qemu programs
  failed=$(sed -n '/The following tests FAILED:/,$s/^\s*[0-9]* - \([^ ]*\) (.*/\1/p' \
    "$build/ctest.log" | paste -sd ' ')
  ran=$(grep -oE 'tests failed out of [0-9]+' "$build/ctest.log" | grep -oE '[0-9]+$')
  qemu=$(grep -cvE -e ' -- a package suite' -e ' -- starts a program of ' <<<"$skips")
  programs=$(grep -c ' -- starts a program of ' <<<"$skips")
  [ -n "$skips" ] || qemu=0
  tests="${ran:-0} ran"
  [ "$qemu" -eq 0 ] || tests+=", $qemu skipped under qemu"
  [ "$programs" -eq 0 ] || tests+=", $programs start programs (no binfmt_misc)"
  if [ -n "$failed" ]; then
    sed 's/^/failed: /' <<<"${failed// /$'\n'}"
    tests="FAILED: $failed"
    return 1
  fi
  if [ "$status" -ne 0 ] || [ "${ran:-0}" -eq 0 ]; then
    tests="FAILED: ctest exit status $status, see $build/ctest.log"
    return 1
  fi
  tests="passed, $tests"
}

# MakeInputs DIR: the boards and the directory that every build is given.
MakeInputs() {
  local dir=$1
  mkdir -p "$dir/tricky/in" "$dir/tricky/out" "$dir/tricky/listed/SUB" "$dir/big/in" \
    "$dir/big/out"
  cp -R examples/board "$dir/example"
  printf 'NEWDIR in\r\nOUTDIR out\r\nLOGDIR ACT.LOG\r\n' >"$dir/tricky/TALMERO.CFG"
  cp "$dir/tricky/TALMERO.CFG" "$dir/big/TALMERO.CFG"
  # 40 files: two plain lines, then five of 1, 254, 255, 256 or 1000 characters (control
  # and high bytes among them) with each irregular line end; 4 with a Ctrl-Z at a 64 KiB
  # boundary.
  perl -e '
    my @ends = ("\r\n", "\n", "\r", "\n\r", "\r\r\n", "\n\n", "\r\r", "");
    my $n = 0;
    for my $end (@ends) {
      for my $length (1, 254, 255, 256, 1000) {
        open my $f, ">", sprintf("%s/T%07d.SDA", $ARGV[0], $n++) or die;
        binmode $f;
        print $f "Plain line one\r\nPlain line two\r\n";
        for my $line (1 .. 5) {
          print $f join("", map { my $c = ($_ * 7 + $line * 13 + $n) % 256;
            $c = 65 if $c == 10 || $c == 13 || $c == 26 || $c == 0; chr $c } 1 .. $length), $end;
        }
      }
    }
    for my $at (65535, 65536, 65537, 131072) {
      open my $f, ">", sprintf("%s/T%07d.SDA", $ARGV[0], $n++) or die;
      binmode $f;
      my $text = "";
      $text .= sprintf("line %05d %s\r\n", length $text, "x" x 40) while length $text < $at;
      print $f substr($text, 0, $at), "\x1a", "after the end\r\n";
    }' "$dir/tricky/in"
  # The tricky directory: names DOS cannot hold, case twins, a hole of 3 GiB, a FIFO, a
  # link, and times from 1970 to 2100.
  local listed=$dir/tricky/listed
  printf 'x' >"$listed/plain.txt"
  printf 'xy' >"$listed/PLAIN.TXT"
  printf '' >"$listed/EMPTY"
  printf 'x' >"$listed/a long name.sda"
  printf 'x' >"$listed/.hidden"
  printf 'x' >"$listed/MANY.DOTS.IN.NAME"
  printf 'x' >"$listed/TOOLONGNAME.SDA"
  truncate -s 3G "$listed/HOLE.SDA"
  mkfifo "$listed/FIFO"
  ln -s PLAIN.TXT "$listed/LINK.TXT"
  ln -s nowhere "$listed/DANGLING"
  # The big board: two lines, then a hole up to 4 GiB + 1000 bytes: NUL characters, which
  # come back in pieces of 255, so that the .TXT file passes 4 GiB (4.3 GB of disk for a
  # moment, each build's in turn).
  printf 'First line\r\nSecond line\r\n' >"$dir/big/in/BIG.SDA"
  truncate -s $(((4 << 30) + 1000)) "$dir/big/in/BIG.SDA"
  find "$dir" -exec touch -h -d '2024-03-31 12:00:00' {} + 2>/dev/null
  touch -d '1970-01-01 00:00:00' "$listed/plain.txt"
  touch -d '2038-01-19 03:14:08' "$listed/PLAIN.TXT"
  touch -d '2040-06-01 12:00:00' "$listed/HOLE.SDA"
  touch -d '2100-01-01 00:00:00' "$listed/EMPTY"
}

# RunBoards BUILD OUT: runs BUILD's program on copies of the inputs; OUT gets what to compare.
RunBoards() {
  local build=$1 out=$2 board
  rm -rf "$out" && mkdir -p "$out"
  cp -a "$scratch/inputs/tricky" "$out/tricky"
  (cd "$out/tricky" && "$build/talmero-command" /C dir listed 2>&1) |
    grep -v -e 'Directory of' -e 'bytes free' >"$out/tricky.dir"
  for board in example tricky big; do
    [ -d "$out/$board" ] || cp -a "$scratch/inputs/$board" "$out/$board"
    (cd "$out/$board" && "$build/talmero" TALMERO.CFG </dev/null >"$out/$board.out" 2>&1)
    echo "exit $?" >"$out/$board.status"
    sed -E 's/^\+ [ 0-9]{2} [A-Z][a-z]{2} [0-9:]{8} /+ /' "$out/$board"/*.LOG >"$out/$board.log"
    (cd "$out/$board" && find . -name '*.TXT' -newer TALMERO.CFG | sort | xargs sha256sum) \
      >"$out/$board.txt-sums"
  done
  rm -rf "$out/example" "$out/tricky" "$out/big"
}

# NativeBuild DIR: this machine's build with Debian's flags, the reference.
NativeBuild() {
  debian_flags "$(dpkg --print-architecture)"
  CXXFLAGS=$cross_cxxflags LDFLAGS=$cross_ldflags cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=None \
    -DTALMERO_WERROR=ON -DTALMERO_BENCH=OFF >/dev/null &&
    cmake --build "$1" -j "$jobs" --target talmero talmero-command >"$1.log" 2>&1
}

rows=()
failures=0
Row() { rows+=("$(printf '%-7s | %-5s | %-44s | %-28s | %s' "$@")"); }

ensure_packages
echo "== inputs and the native build"
MakeInputs "$scratch/inputs"
NativeBuild "$work/native" || { echo "the native build failed: see $work/native.log"; exit 1; }
RunBoards "$work/native" "$work/native-outputs"

for arch in "$@"; do
  echo "== $arch"
  started=$SECONDS
  dir=$work/$arch
  if ! cross_names "$arch"; then
    Row "$arch" no "not built: no cross build known for $arch" - "$((SECONDS - started)) s"
    failures=$((failures + 1))
    continue
  fi
  if ! why=$(set_up_cross "$arch" "$dir/cross"); then
    Row "$arch" no "not built: $why" - "$((SECONDS - started)) s"
    failures=$((failures + 1))
    continue
  fi
  debian_flags "$arch"
  export GCONV_PATH
  GCONV_PATH=$(cross_gconv "$dir/cross")
  if ! CXXFLAGS=$cross_cxxflags LDFLAGS=$cross_ldflags cmake -S . -B "$dir/build" \
      -DCMAKE_TOOLCHAIN_FILE="$dir/cross/toolchain.cmake" -DCMAKE_BUILD_TYPE=None \
      -DTALMERO_WERROR=ON -DTALMERO_BENCH=OFF >"$dir/build.log" 2>&1 ||
     ! cmake --build "$dir/build" -j "$jobs" >>"$dir/build.log" 2>&1; then
    Row "$arch" no "build failed: $dir/build.log" - "$((SECONDS - started)) s"
    failures=$((failures + 1))
    continue
  fi
  RunTests "$dir/build" "$arch" || failures=$((failures + 1))
  if cross_binfmt; then
    RunBoards "$dir/build" "$dir/outputs"
    if differences=$(diff -r "$work/native-outputs" "$dir/outputs"); then
      same="yes"
    else
      echo "$differences" | head -n 20
      same="NO: diff -r build-port/native-outputs $dir/outputs"
      failures=$((failures + 1))
    fi
  else
    same="not compared: no binfmt_misc"
  fi
  Row "$arch" yes "$tests" "$same" "$((SECONDS - started)) s"
done

echo
Row architecture built tests "outputs identical" "time taken"
printf '%s\n' "${rows[-1]}" "${rows[@]:0:${#rows[@]}-1}"
if [ "$failures" -eq 0 ]; then
  echo "Every architecture built, and passed its tests."
else
  echo "FAILED: $failures of the checks above (a build, the tests or the outputs of an architecture)."
  exit 1
fi
