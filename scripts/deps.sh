# Debian packages the build and the tests need; sourced by the other scripts.
talmero_packages=(cmake make g++ libgtest-dev libncurses-dev libvterm-dev)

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
