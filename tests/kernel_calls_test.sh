#!/usr/bin/env bash
# Only system/ calls the kernel: no library of another folder and neither program's main object
# references a kernel call among its undefined symbols, however the call is written (plain,
# ::name, a macro), save the terminal, which is screen/'s own, and the interpreter's start-up.
# Usage: kernel_calls_test.sh NM FILE..., each FILE a folder's library (.../libtalmero_FOLDER.a)
# or a program's main object (.../FOLDER/main.cc.o).
set -euo pipefail
nm=$1
shift

# The terminal's calls, which screen/ makes: its device opened, read, written, polled, asked
# for its size and its foreground, its settings and its flow; the watcher thread's wake-up
# and the signal mask it is born with.
screenCalls=(
  open open64 __open_2 __open64_2 close read __read_chk write poll __poll_chk
  ioctl __ioctl_time64 isatty tcgetattr tcsetattr tcflush tcflow tcdrain tcgetpgrp tcgetsid
  getpgrp getsid eventfd pthread_sigmask
)
# The interpreter's start-up: it asks for its parent's death signal, looks whether its parent
# is already gone, and ignores the file-size signal.
interpreterStartCalls=(prctl __prctl_time64 getppid signal __sysv_signal)

# The kernel's calls as the C library names them: with _FILE_OFFSET_BITS=64 and _TIME_BITS=64
# the headers send a call to its 64-bit name (on i386 to its 64-bit-time one), and with
# _FORTIFY_SOURCE to its checking one (__NAME_chk, __NAME_2). Reading the clock is not one.
kernelCalls=(
  open open64 __open_2 __open64_2 openat openat64 __openat_2 __openat64_2 creat creat64
  fopen fopen64 freopen freopen64 tmpfile tmpfile64 mkstemp mkstemp64 close close_range
  read __read_chk pread pread64 __pread_chk __pread64_chk readv preadv preadv64
  write pwrite pwrite64 writev pwritev pwritev64 sendfile sendfile64 copy_file_range
  lseek lseek64 ftruncate ftruncate64 truncate truncate64 fallocate fallocate64
  posix_fallocate posix_fallocate64 mmap mmap64 dup dup2 dup3 pipe pipe2 eventfd
  fcntl fcntl64 __fcntl_time64 ioctl __ioctl_time64
  stat stat64 __stat64_time64 fstat fstat64 __fstat64_time64 lstat lstat64 __lstat64_time64
  fstatat fstatat64 __fstatat64_time64 statx statvfs statvfs64 fstatvfs fstatvfs64
  statfs statfs64 fstatfs fstatfs64 access faccessat euidaccess eaccess
  readlink __readlink_chk readlinkat __readlinkat_chk realpath __realpath_chk
  canonicalize_file_name chmod fchmod fchmodat chown fchown lchown fchownat
  utime __utime64 utimes __utimes64 utimensat __utimensat64 futimens __futimens64
  unlink unlinkat remove rename renameat renameat2 link linkat symlink symlinkat
  mkdir mkdirat rmdir mknod mkfifo chdir fchdir getcwd __getcwd_chk
  opendir fdopendir readdir readdir64 readdir_r readdir64_r scandir scandir64 rewinddir
  closedir getdents64
  flock lockf lockf64 fsync fdatasync sync syncfs sync_file_range
  fork vfork posix_spawn posix_spawnp execve execv execvp execvpe execl execlp execle fexecve
  system popen pclose _exit _Exit waitpid wait wait3 __wait3_time64 wait4 __wait4_time64
  waitid kill killpg raise pidfd_open pidfd_send_signal syscall prctl __prctl_time64
  getpid getppid getpgrp getsid setsid setpgid
  signal __sysv_signal sysv_signal bsd_signal sigaction sigprocmask pthread_sigmask
  sigsuspend sigwait sigwaitinfo sigtimedwait __sigtimedwait64 pause alarm
  setitimer __setitimer64
  poll __poll_chk ppoll __ppoll64 __ppoll_chk __ppoll64_chk select __select64
  pselect __pselect64 epoll_create epoll_create1 epoll_ctl epoll_wait epoll_pwait
  epoll_pwait2 __epoll_pwait2_time64 nanosleep __nanosleep64 clock_nanosleep
  __clock_nanosleep_time64 sleep usleep
  isatty tcgetattr tcsetattr tcflush tcflow tcdrain tcsendbreak tcgetpgrp tcsetpgrp
  tcgetsid ttyname ttyname_r __ttyname_r_chk posix_openpt grantpt unlockpt ptsname
)
declare -A kernel=()
for call in "${kernelCalls[@]}"; do kernel[$call]=1; done

failures=0
Fail() {
  echo "$1"
  failures=$((failures + 1))
}

for file in "$@"; do
  case $file in
    */libtalmero_*.a)
      folder=${file##*/libtalmero_} folder=${folder%.a}
      what="src/$folder/ (${file##*/})" ;;
    */main.cc.o)
      folder=$(basename "$(dirname "$file")")
      what="src/$folder/main.cc" ;;
    *) Fail "$file: neither a folder's library nor a program's main object"; continue ;;
  esac
  allowed=" "
  [[ $what == "src/screen/ "* ]] && allowed=" ${screenCalls[*]} "
  [[ $what == src/command/main.cc ]] && allowed=" ${interpreterStartCalls[*]} "
  if [[ ! -f $file ]] || ! listing=$("$nm" -A -u "$file"); then
    Fail "$what: $nm cannot read $file"
    continue
  fi
  # Each line "FILE[:MEMBER]: U SYMBOL"; the member is the object file within a library.
  found=0
  while read -r place symbol; do
    [[ -v kernel[$symbol] ]] || continue
    found=$((found + 1))
    [[ $folder == system || $allowed == *" $symbol "* ]] && continue
    member=${place%:}
    member=${member##*/}
    Fail "$what calls the kernel outside src/system/: $symbol, in ${member#*.a:}"
  done < <(awk '{ print $1, $NF }' <<<"$listing")
  # The seam itself must show kernel calls, or the names above are not the ones this nm reads.
  [[ $folder != system || $found -gt 0 ]] ||
    Fail "$what references none of the kernel calls listed: $nm read no symbols of it?"
done

[[ $failures -eq 0 ]] &&
  echo "kernel calls: only src/system/ references them, save the terminal's in src/screen/"
exit $((failures > 0))
