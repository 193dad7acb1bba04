#include "names/name_resolver.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.h"

namespace talmero {
namespace {

using testing::CurrentDirectory;
using testing::MakeDirectory;
using testing::TempDir;
using testing::WriteFile;

// The DOS form of a host path: a drive and backslashes.
std::string DosForm(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return "C:" + path;
}

class NameResolverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDirectory(dir / "srv/opus/in");
    WriteFile(dir / "srv/opus/in/news.sda", "n");
    WriteFile(dir / "srv/opus/in/Mixed.Sda", "m");
  }
  TempDir dir;
  NameResolver names;
};

TEST_F(NameResolverTest, FindsUpperCasedNamesThroughEitherSeparatorAndADrive) {
  const std::string want = dir / "srv/opus/in/news.sda";
  for (const std::string& given : {
           std::string(dir / "SRV/OPUS/IN/NEWS.SDA"),
           DosForm(dir.path()) + "\\SRV\\OPUS\\IN\\NEWS.SDA",
           "  " + DosForm(dir.path()) + "\\SRV   \\OPUS\\IN   \\NEWS.SDA   ",
           DosForm(dir.path()) + "/srv\\OPUS/in\\\\NeWs.SdA",
       }) {
    const HostName host = names.Resolve(given, Place::kUnknown);
    EXPECT_TRUE(host.exists) << given;
    EXPECT_EQ(host.path, want) << given;
  }
}

TEST_F(NameResolverTest, ExactMatchFirstThenTheFirstInByteOrder) {
  WriteFile(dir / "srv/opus/in/NEWS.SDA", "upper");
  WriteFile(dir / "srv/opus/in/nEWS.sda", "other");
  EXPECT_EQ(names.Resolve(dir / "srv/opus/in/nEWS.sda", Place::kUnknown).leaf, "nEWS.sda");
  EXPECT_EQ(names.Resolve(dir / "srv/opus/in/News.Sda", Place::kUnknown).leaf, "NEWS.SDA");
  EXPECT_EQ(names.Resolve(dir / "srv/opus/in/MIXED.SDA", Place::kUnknown).leaf, "Mixed.Sda");
}

TEST_F(NameResolverTest, AfterAScanAnExactNameStillWinsOverItsCaseTwins) {
  const std::string in = dir / "srv/opus/in";
  WriteFile(in + "/NEWS.SDA", "upper");
  WriteFile(in + "/News.sda", "mixed");
  // No exact match: the directory is scanned, and the first twin in byte order answers.
  EXPECT_EQ(names.Resolve(in + "/nEWS.SDA", Place::kUnknown).leaf, "NEWS.SDA");
  for (const char* twin : {"news.sda", "News.sda", "NEWS.SDA"}) {
    EXPECT_EQ(names.Resolve(in + "/" + twin, Place::kUnknown).leaf, twin) << twin;
  }
}

TEST_F(NameResolverTest, PathNotFoundApartFromFileNotFound) {
  const HostName missingFile = names.Resolve(dir / "SRV/OPUS/IN/GONE.SDA", Place::kUnknown);
  EXPECT_FALSE(missingFile.exists);
  EXPECT_EQ(missingFile.path, dir / "srv/opus/in/GONE.SDA");  // created as given

  for (const std::string& given :
       {dir / "SRV/NOPE/X.SDA", dir / "SRV/OPUS/IN/NEWS.SDA/X", dir / "SRV/OPUS/IN/NEWS.SDA/"}) {
    try {
      names.Resolve(given, Place::kUnknown);
      ADD_FAILURE() << given;
    } catch (const RunError& error) {
      EXPECT_EQ(error.number(), ErrorNumber::kPathNotFound) << given;
    }
  }
}

TEST_F(NameResolverTest, RelativeNamesAndTheCurrentDirectory) {
  CurrentDirectory here(dir / "srv/opus");
  EXPECT_EQ(names.Resolve("IN\\NEWS.SDA", Place::kUnknown).path, "in/news.sda");
  EXPECT_EQ(names.Resolve("sdafile.doc", Place::kUnknown).path, "sdafile.doc");
  EXPECT_EQ(names.Resolve("", Place::kUnknown).path, ".");
}

TEST_F(NameResolverTest, CacheIsKeptTrueByWhatTheProgramTellsIt) {
  const std::string in = dir / "srv/opus/in";
  EXPECT_FALSE(names.Resolve(in + "/FRESH.TXT", Place::kUnknown).exists);  // scans `in`
  WriteFile(in + "/fresh.txt", "");
  names.NoteCreated(in, "fresh.txt");
  EXPECT_EQ(names.Resolve(in + "/FRESH.TXT", Place::kUnknown).leaf, "fresh.txt");

  WriteFile(in + "/later.txt", "");  // made by another program, which changes the directory
  testing::SetModified(in, 2001, 2, 3, 4, 5);
  EXPECT_EQ(names.Resolve(in + "/LATER.TXT", Place::kUnknown).leaf, "later.txt");

  WriteFile(in + "/third.txt", "");
  names.ForgetAll();
  EXPECT_EQ(names.Resolve(in + "/THIRD.TXT", Place::kUnknown).leaf, "third.txt");
}

}  // namespace
}  // namespace talmero
