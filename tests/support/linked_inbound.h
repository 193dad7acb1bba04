#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "names/name_resolver.h"
#include "support/faulty_system_calls.h"
#include "support/temp_dir.h"

namespace talmero::testing {

// An inbound directory with one file, in/NEWS.SDA, and two symbolic links to it, LINK.SDA and
// LINK.TXT, looked at through calls that a test can make fail.
class LinkedInboundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(dir / "in");
    WriteFile(dir / "in/NEWS.SDA", "news");
    ASSERT_EQ(::symlink("NEWS.SDA", (dir / "in/LINK.SDA").c_str()), 0);
    ASSERT_EQ(::symlink("NEWS.SDA", (dir / "in/LINK.TXT").c_str()), 0);
  }
  // Every look at in/`name` fails with `error`.
  void FailLooksAt(const std::string& name, int error) {
    calls.Plan(Fault{.call = Call::kStat,
                     .error = error,
                     .pathPart = "in/" + name,
                     .everyTime = true,
                     .wholePath = true});
  }
  TempDir dir;
  CurrentDirectory here{dir.path()};
  FaultySystemCalls calls;
  NameResolver names{calls};
};

}  // namespace talmero::testing
