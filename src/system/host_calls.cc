#include "system/host_calls.h"

#include "system/signals.h"

namespace talmero {

template <typename Call>
auto HostCalls::Again(Call call) const {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
    signals::ThrowIfEnding();
    beforeAgain_();
  }
}

int HostCalls::Open(const std::string& path, int flags, mode_t mode) const {
  return Again([&] { return calls_.Open(path, flags, mode); });
}

ssize_t HostCalls::Read(int descriptor, void* buffer, size_t size) const {
  return Again([&] { return calls_.Read(descriptor, buffer, size); });
}

ssize_t HostCalls::Write(int descriptor, const void* data, size_t size) const {
  return Again([&] { return calls_.Write(descriptor, data, size); });
}

ssize_t HostCalls::Writev(int descriptor, const iovec* pieces, int count) const {
  return Again([&] { return calls_.Writev(descriptor, pieces, count); });
}

int HostCalls::Lstat(const std::string& path, struct stat* status) const {
  return Again([&] { return calls_.Lstat(path, status); });
}

int HostCalls::Truncate(int descriptor, off_t length) const {
  return Again([&] { return calls_.Truncate(descriptor, length); });
}

int HostCalls::Rename(const std::string& from, const std::string& to) const {
  return Again([&] { return calls_.Rename(from, to); });
}

int HostCalls::ReadDirectory(const std::string& path, DirectoryEntries& entries) const {
  return Again([&] {
    entries = DirectoryEntries();
    return calls_.ReadDirectory(path, entries);
  });
}

int HostCalls::Lock(int descriptor, int operation) const {
  return Again([&] { return calls_.Lock(descriptor, operation); });
}

int HostCalls::Duplicate(int descriptor) const {
  return Again([&] { return calls_.Duplicate(descriptor); });
}

int HostCalls::SyncFileSystem(int descriptor) const {
  return Again([&] { return calls_.SyncFileSystem(descriptor); });
}

pid_t HostCalls::WaitProcess(pid_t pid, int* status, int options) const {
  return Again([&] { return calls_.WaitProcess(pid, status, options); });
}

int HostCalls::Close(int descriptor) const {
  return calls_.Close(descriptor) == 0 || errno == EINTR ? 0 : -1;
}

pid_t HostCalls::ReapKilled(pid_t pid, int* status) const {
  return RetryThroughSignals([&] { return calls_.WaitProcess(pid, status, 0); });
}

}  // namespace talmero
