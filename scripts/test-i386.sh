#!/usr/bin/env bash
# CI: a 32-bit build. Cross-builds TALMERO for i386 in build-i386/ with Debian's compiler and
# flags (the i386 libraries unpacked in /var/tmp, see cross.sh) and runs its unit tests
# natively, without the package suites and the pseudo-terminal suites. Installs what it
# needs when run as root. The last line says that it passed, or that it skipped and why;
# the exit status is 0 unless the build or a test failed.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
source scripts/cross.sh
started=$SECONDS
jobs=${JOBS:-$(nproc)}
dir=$PWD/build-i386
exclude='^(Install|DebianPackage|DebianPackageAutopkgtest|SystemdUnits|MaintainerName)$'
exclude+='|^(CharacterSetTest|SignalTest|TerminalSizeTest|TerminalTypeTest|WaitingTest'
exclude+='|JobControlTest|TerminalStallTest)\.'

Skip() {
  echo "i386 build: skipped, $1."
  exit 0
}

[ "$(uname -m)" = x86_64 ] || Skip "this machine is $(uname -m), not x86_64"
(ensure_packages) >/dev/null 2>&1 || Skip "the build's own packages are not installed"
cross_names i386
# The libraries that the programs built name by their absolute paths lie where every user can
# read them: the tests run some programs as another user, also when this checkout lies in a
# directory that nobody else may enter.
cross=/var/tmp/talmero-i386-$(id -u)
mkdir -p "$cross" && chmod 755 "$cross" || Skip "cannot make $cross"
why=$(set_up_cross i386 "$cross") || Skip "$why"
# The cross C library's loader, which the programs built name as theirs.
/usr/i686-linux-gnu/lib/ld-linux.so.2 --version >/dev/null 2>&1 ||
  Skip "this kernel runs no 32-bit programs"

debian_flags i386
if ! CXXFLAGS=$cross_cxxflags LDFLAGS=$cross_ldflags cmake -S . -B "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$cross/toolchain.cmake" -DCMAKE_BUILD_TYPE=None \
    -DTALMERO_WERROR=ON -DTALMERO_BENCH=OFF >/dev/null ||
   ! cmake --build "$dir" -j "$jobs"; then
  echo "i386 build: FAILED to build."
  exit 1
fi
GCONV_PATH=$(cross_gconv "$cross") ctest --test-dir "$dir" --output-on-failure \
  -j "$jobs" -E "$exclude" | tee "$dir/ctest.log"
status=${PIPESTATUS[0]}
count=$(grep -oE 'tests failed out of [0-9]+' "$dir/ctest.log" | grep -oE '[0-9]+$')
if [ "$status" -ne 0 ]; then
  echo "i386 build: FAILED: $(grep -E 'tests passed' "$dir/ctest.log" || echo 'no test ran')."
  exit 1
fi
skipped=$(grep -cE '\(Skipped\)$' "$dir/ctest.log")
echo "i386 build: passed, ${count:-0} tests (${skipped} of them skipped; Debian's flags; without" \
  "the package and pseudo-terminal suites), in $((SECONDS - started)) s."
