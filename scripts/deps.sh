# Debian packages the build and the tests need; sourced by the other scripts.
# ncurses-term holds the terminfo entries the screen tests use (tmux-256color, ...); locales
# lets ensure_latin1_locale make the Latin-1 locale that the character-set test runs in; the
# listing-time tests need the time-zone data (tzdata), which a minimal Debian lacks.
talmero_packages=(cmake make g++ pkgconf libgtest-dev libncurses-dev libvterm-dev ncurses-term
  locales tzdata)

# The sanitizer and fuzzer runtime of the clang that is installed, whatever its version; before
# clang is installed, that of Debian's default clang (the "clang" package), so that one
# apt-get line names everything.
clang_runtime_package() {
  if command -v clang++ >/dev/null; then
    echo "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
  else
    echo libclang-rt-dev
  fi
}

# Makes the Latin-1 locale that a test needs, when running as root; the test skips without it.
ensure_latin1_locale() {
  locale -a 2>/dev/null | grep -qi '^en_US\.iso88591$' && return 0
  [ "$(id -u)" -eq 0 ] && localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1 || true
}

# Installs the missing packages when running as root; otherwise says what to install.
ensure_packages() {
  local missing=()
  for package in "${talmero_packages[@]}" "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -q
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
  else
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
}
