# Cross builds for another Debian architecture; sourced by port-test.sh and test-i386.sh,
# which call cross_names first (set_up_cross runs in a subshell that keeps its output).
# The cross compiler is Debian's g++-TRIPLET (its C library and libstdc++ under /usr/TRIPLET);
# the libraries of the other architecture are fetched with apt-get download and unpacked into
# a folder of the build's own, so that nothing of the host's is replaced. The programs built
# load that C library and those libraries by their absolute paths, so they start as they
# are: natively for i386, through qemu-user's binfmt_misc entry for the others.
# Needs root for what is not installed yet; set_up_cross says why it cannot go on otherwise.

# The libraries the build links against, those they need at run time, and the C library for
# its character-set modules (GCONV_PATH: the cross C library has none).
cross_libraries=(libgtest-dev libvterm-dev libvterm0 libncurses-dev libtinfo6 libc6)

# cross_names ARCH: sets cross_triplet (the compiler's prefix), cross_multiarch (the library
# folder), cross_processor and cross_qemu (empty for i386, which runs natively), or fails.
cross_names() {
  case $1 in
    i386) cross_triplet=i686-linux-gnu cross_multiarch=i386-linux-gnu cross_processor=i686
      cross_qemu= ;;
    armhf) cross_triplet=arm-linux-gnueabihf cross_multiarch=arm-linux-gnueabihf
      cross_processor=arm cross_qemu=qemu-arm-static ;;
    arm64) cross_triplet=aarch64-linux-gnu cross_multiarch=aarch64-linux-gnu
      cross_processor=aarch64 cross_qemu=qemu-aarch64-static ;;
    s390x) cross_triplet=s390x-linux-gnu cross_multiarch=s390x-linux-gnu cross_processor=s390x
      cross_qemu=qemu-s390x-static ;;
    *) return 1 ;;
  esac
}

# Whether qemu-user is registered with binfmt_misc for this architecture, so that a program
# of it starts like any other (true for i386, which needs no emulator).
cross_binfmt() {
  [ -z "$cross_qemu" ] && return 0
  local entry=/proc/sys/fs/binfmt_misc/${cross_qemu%-static}
  [ -r "$entry" ] && head -n 1 "$entry" | grep -q '^enabled'
}

# set_up_cross ARCH DIR: installs the cross compiler (and qemu-user), fetches and unpacks the
# libraries into DIR/root and writes DIR/toolchain.cmake. Prints why and returns 1 where it
# cannot (not root and something missing, a package that will not install).
set_up_cross() {
  local arch=$1 dir=$2 packages=()
  cross_names "$arch" || { echo "no cross build known for $arch"; return 1; }
  command -v "${cross_triplet}-g++" >/dev/null || packages+=("g++-${cross_triplet}")
  [ -n "$cross_qemu" ] && ! command -v "$cross_qemu" >/dev/null && packages+=(qemu-user-static)
  local foreign=1
  dpkg --print-foreign-architectures | grep -qx "$arch" || foreign=0
  if [ ${#packages[@]} -gt 0 ] || [ $foreign -eq 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "needs root to install ${packages[*]:-no package} and add the architecture $arch"
      return 1
    fi
    WaitForPackageManager || return 1
    [ $foreign -eq 0 ] && dpkg --add-architecture "$arch"
    apt-get update -q -o DPkg::Lock::Timeout=600 >/dev/null ||
      { echo "apt-get update failed"; return 1; }
    if [ ${#packages[@]} -gt 0 ]; then
      DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
        -o DPkg::Lock::Timeout=600 "${packages[@]}" >/dev/null ||
        { echo "could not install ${packages[*]}"; return 1; }
    fi
  fi
  mkdir -p "$dir/debs"
  if [ ! -e "$dir/root/.unpacked" ]; then
    rm -rf "$dir/root"
    (cd "$dir/debs" && apt-get download -q "${cross_libraries[@]/%/:$arch}" >/dev/null 2>&1) ||
      { echo "could not fetch the $arch libraries: ${cross_libraries[*]}"; return 1; }
    local deb
    for deb in "$dir"/debs/*_"$arch".deb; do dpkg -x "$deb" "$dir/root"; done
    # Links that lead to absolute paths lead into the folder instead.
    local link
    while read -r link; do
      ln -sfn "$dir/root$(readlink "$link")" "$link"
    done < <(find "$dir/root" -type l -lname '/*')
    touch "$dir/root/.unpacked"
  fi
  WriteToolchain "$dir"
}

# Waits, ten minutes at most, until no other program holds the package manager's locks
# (apt's lists, dpkg's database); says so and fails when they stay held.
WaitForPackageManager() {
  local waited=0
  while lslocks -n -o PATH 2>/dev/null |
      grep -qE '^/var/lib/(dpkg/lock(-frontend)?|apt/lists/lock)$'; do
    if [ "$waited" -ge 600 ]; then
      echo "the package manager stayed busy for 10 minutes (another apt-get or dpkg)"
      return 1
    fi
    sleep 5
    waited=$((waited + 5))
  done
}

WriteToolchain() {
  local dir=$1 root=$1/root libc=/usr/$cross_triplet/lib
  local loader
  loader=$(ls "$libc"/ld-linux*.so.* "$libc"/ld64.so.* 2>/dev/null | head -n 1)
  local paths="$libc:$root/usr/lib/$cross_multiarch:$root/lib/$cross_multiarch"
  # The emulator of a test that runs a program it built: qemu-user (without -L, which would
  # show the C library's folder as the root directory), or for i386 the C library's loader.
  local emulator
  if [ -n "$cross_qemu" ]; then
    emulator=$cross_qemu
  else
    emulator="$loader;--library-path;$paths"
  fi
  cat >"$dir/toolchain.cmake" <<EOF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR $cross_processor)
set(CMAKE_CXX_COMPILER ${cross_triplet}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE $cross_multiarch)
set(CMAKE_FIND_ROOT_PATH $root /usr/$cross_triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} $root/usr/lib/$cross_multiarch/pkgconfig:$root/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} $root)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,--dynamic-linker=$loader -Wl,--disable-new-dtags -Wl,-rpath,$paths -Wl,-rpath-link,$paths")
set(CMAKE_CROSSCOMPILING_EMULATOR "$emulator")
EOF
}

# Debian's build flags for ARCH, as the package's rules ask for them: sets cross_cxxflags
# (CXXFLAGS with CPPFLAGS) and cross_ldflags.
debian_flags() {
  local arch=$1
  local flags=(dpkg-architecture -f "-a$arch" -c env DEB_BUILD_MAINT_OPTIONS=hardening=+all
    dpkg-buildflags --get)
  cross_cxxflags="$("${flags[@]}" CXXFLAGS 2>/dev/null) $("${flags[@]}" CPPFLAGS 2>/dev/null)"
  cross_ldflags=$("${flags[@]}" LDFLAGS 2>/dev/null)
}

# The character-set modules of ARCH's C library, for GCONV_PATH (after set_up_cross).
cross_gconv() {
  echo "$1/root/usr/lib/$cross_multiarch/gconv"
}
