// The name index of a scanned directory: every name found under any case of its letters, the
// exact name first, and nothing found that DOS sees as another name, at any length and size.
#include "names/name_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace talmero {
namespace {

using Kind = DirectoryEntries::Kind;

std::string Upper(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// A name of `length` bytes in small letters that differs from every other such name of the
// same length by `seed`, spread over the whole name.
std::string NameOf(size_t length, size_t seed) {
  std::string name(length, 'a');
  for (size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + (seed + i * 7) % 26);
  return name;
}

TEST(NameIndexTest, FindsNamesOfEveryLengthInAnyCaseAndNothingElse) {
  DirectoryEntries entries;
  std::vector<std::string> names;
  // The empty name last: a host directory never lists one, and entries start with a name.
  for (size_t length = 1; length <= 40; ++length) names.push_back(NameOf(length, length));
  names.push_back("");
  for (const std::string& name : names) entries.Add(name, Kind::kRegular);
  const NameIndex index(entries);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    EXPECT_EQ(index.Find(name), i) << name;
    EXPECT_EQ(index.Find(Upper(name)), i) << name;
    // Each byte position in its other case: the case of every byte counts for nothing.
    for (size_t at = 0; at < name.size(); ++at) {
      std::string oneUpper = name;
      oneUpper[at] = Upper(name.substr(at, 1))[0];
      EXPECT_EQ(index.Find(oneUpper), i) << name << " at " << at;
    }
    // One byte more or less, or one byte changed, is another name.
    EXPECT_EQ(index.Find(name + "a"), NameIndex::kNone) << name;
    if (!name.empty()) {
      std::string changed = name;
      changed.back() = changed.back() == 'z' ? 'y' : static_cast<char>(changed.back() + 1);
      EXPECT_EQ(index.Find(changed), NameIndex::kNone) << name;
      if (name.size() > 1) {
        EXPECT_EQ(index.Find(name.substr(1)), NameIndex::kNone) << name;
      }
    }
  }
}

TEST(NameIndexTest, NamesThatDifferOnlyFarIntoTheNameAreApart) {
  struct Case {
    const char* what;
    std::vector<std::string> names;
  };
  const std::string eight = "abcdefgh";
  const std::vector<Case> cases = {
      {"the ninth byte", {eight + "x", eight + "y", eight + "z"}},
      {"the sixteenth byte", {eight + "ijklmnox", eight + "ijklmnoy"}},
      {"the last of 20", {eight + "ijklmnopqrsx", eight + "ijklmnopqrsy"}},
      {"the first byte of 20", {"x" + eight + "ijklmnopqrs", "y" + eight + "ijklmnopqrs"}},
      {"past a full word only", {eight, eight + "a", eight + "aa", eight + "aaaaaaaa"}},
      {"long names", {std::string(200, 'q') + "1", std::string(200, 'q') + "2"}},
  };
  for (const Case& item : cases) {
    DirectoryEntries entries;
    for (const std::string& name : item.names) entries.Add(name, Kind::kRegular);
    const NameIndex index(entries);
    for (size_t i = 0; i < item.names.size(); ++i) {
      EXPECT_EQ(index.Find(item.names[i]), i) << item.what << ": " << item.names[i];
      EXPECT_EQ(index.Find(Upper(item.names[i])), i) << item.what << ": " << item.names[i];
      EXPECT_EQ(index.FindAll(Upper(item.names[i])), std::vector<size_t>{i}) << item.what;
    }
  }
}

TEST(NameIndexTest, OnlyLettersMatchWithoutCase) {
  // Bytes that differ from each other by the bit that makes a capital its small letter, but
  // are no letters: DOS sees two names.
  const std::vector<std::pair<char, char>> pairs = {
      {'@', '`'},    {'[', '{'},  {'\\', '|'},   {']', '}'},       {'^', '~'},
      {'_', '\x7f'}, {' ', '\0'}, {'0', '\x10'}, {'\xc1', '\xe1'},
  };
  for (const auto& [one, other] : pairs) {
    for (size_t length : {1, 7, 8, 9, 16}) {
      std::string first(length, 'n');
      std::string second = first;
      first[length - 1] = one;
      second[length - 1] = other;
      DirectoryEntries entries;
      entries.Add(first, Kind::kRegular);
      const NameIndex index(entries);
      EXPECT_EQ(index.Find(first), 0u) << static_cast<int>(one) << " " << length;
      EXPECT_EQ(index.Find(second), NameIndex::kNone) << static_cast<int>(one) << " " << length;
      EXPECT_TRUE(index.FindAll(second).empty()) << static_cast<int>(one) << " " << length;
    }
  }
}

TEST(NameIndexTest, ManyNamesOfOneHashAreToldApart) {
  // Every name here hashes alike (each byte is one of a pair that the hash folds together), so
  // they share one chain of slots: only the names themselves tell them apart.
  const std::string left = "@[\\]^_";
  const std::string right = "`{|}~\x7f";
  DirectoryEntries entries;
  std::vector<std::string> names;
  for (unsigned mask = 0; mask < 64; ++mask) {
    std::string name = "n";
    for (size_t bit = 0; bit < 6; ++bit) name += (mask >> bit) & 1 ? right[bit] : left[bit];
    name += ".sda";
    names.push_back(name);
    entries.Add(name, Kind::kRegular);
  }
  const NameIndex index(entries);
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(index.Find(names[i]), i) << names[i];
    EXPECT_EQ(index.Find(Upper(names[i])), i) << names[i];
    EXPECT_EQ(index.FindAll(names[i]), std::vector<size_t>{i}) << names[i];
  }
  EXPECT_EQ(index.Find("N@[\\]^_.SDX"), NameIndex::kNone);
}

TEST(NameIndexTest, TheExactNameFirstThenTheFirstInByteOrder) {
  struct Case {
    std::vector<std::string> names;
    std::string asked;
    std::string found;  // empty for none
  };
  const std::vector<Case> cases = {
      {{"news.sda", "NEWS.SDA", "News.Sda"}, "NEWS.SDA", "NEWS.SDA"},
      {{"news.sda", "NEWS.SDA", "News.Sda"}, "news.sda", "news.sda"},
      {{"news.sda", "News.Sda", "nEWS.SDA"}, "NEWS.SDA", "News.Sda"},
      {{"zz", "zZ", "Zz"}, "ZZ", "Zz"},
      {{"abcdefghijklmnop", "ABCDEFGHIJKLMNOp"}, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOp"},
      {{"abc"}, "ABCD", ""},
  };
  for (const Case& item : cases) {
    DirectoryEntries entries;
    for (const std::string& name : item.names) entries.Add(name, Kind::kRegular);
    const NameIndex index(entries);
    const size_t found = index.Find(item.asked);
    EXPECT_EQ(found == NameIndex::kNone ? "" : std::string(entries.name(found)), item.found)
        << item.asked;
    std::vector<size_t> all = index.FindAll(item.asked);
    const size_t twins = static_cast<size_t>(
        std::count_if(item.names.begin(), item.names.end(),
                      [&](const std::string& name) { return Upper(name) == Upper(item.asked); }));
    EXPECT_EQ(all.size(), twins) << item.asked;
  }
}

// "F12.SDA" and the like, in the case given by `f` and `sda`.
std::string Numbered(const char* f, size_t i, const char* sda) {
  std::string name(f);
  name += std::to_string(i);
  name += '.';
  name += sda;
  return name;
}

TEST(NameIndexTest, GrowsAsNamesAreAddedAndKeepsFindingEveryOne) {
  // Built from a few entries, then added to one by one far past every 80% mark, doubling many
  // times; entries added before and after each doubling stay found.
  DirectoryEntries entries;
  for (size_t i = 0; i < 3; ++i) entries.Add(Numbered("F", i, "SDA"), Kind::kRegular);
  NameIndex index(entries);
  constexpr size_t kCount = 20000;
  for (size_t i = 3; i < kCount; ++i) {
    entries.Add(Numbered("f", i, "sda"), Kind::kRegular);
    index.Add(entries.size() - 1);
    // Right at the sizes where the table fills to its mark: the newest and the first.
    if ((i & (i - 1)) == 0 || i % 1000 == 0) {
      EXPECT_EQ(index.Find(Numbered("F", i, "SDA")), i);
      EXPECT_EQ(index.Find("f0.sda"), 0u);
    }
  }
  for (size_t i = 0; i < kCount; ++i) {
    ASSERT_EQ(index.Find(Numbered("F", i, "Sda")), i) << i;
  }
  EXPECT_EQ(index.Find("F20000.SDA"), NameIndex::kNone);

  // The same names indexed at once find the same entries.
  const NameIndex whole(entries);
  for (size_t i = 0; i < kCount; i += 7) ASSERT_EQ(whole.Find(Numbered("f", i, "SDA")), i);
}

TEST(NameIndexTest, AnEmptyDirectoryFindsNothingAndTakesNames) {
  DirectoryEntries entries;
  NameIndex index(entries);
  EXPECT_EQ(index.Find(""), NameIndex::kNone);
  EXPECT_EQ(index.Find("NEWS.SDA"), NameIndex::kNone);
  EXPECT_TRUE(index.FindAll("NEWS.SDA").empty());
  entries.Add("news.sda", Kind::kRegular);
  index.Add(0);
  EXPECT_EQ(index.Find("NEWS.SDA"), 0u);
}

}  // namespace
}  // namespace talmero
