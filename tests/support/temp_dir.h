#pragma once

#include <string>
#include <string_view>

namespace talmero::testing {

// A fresh directory under `base`, else $TMPDIR, else /tmp, removed with everything in it at the
// end of the test.
class TempDir {
 public:
  explicit TempDir(const std::string& base = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // The path of a name inside the directory.
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

// Makes the directory current for its lifetime.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::string& path);
  ~CurrentDirectory();

 private:
  std::string previous_;
};

void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// True when the directory holds the path's last component in any case (the program's own
// names are matched that way: it may create TEMP.LST where a test asks for temp.lst).
bool ExistsInAnyCase(const std::string& path);
// The path under which the directory holds the last component in any case; the path as
// given when it holds none.
std::string InAnyCase(const std::string& path);
void MakeDirectory(const std::string& path);
// Sets the modification time from a local date and time.
void SetModified(const std::string& path, int year, int month, int day, int hour, int minute);

}  // namespace talmero::testing
