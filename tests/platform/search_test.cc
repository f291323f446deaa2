/*
 * Checks the DOS wildcard rules on plain strings first, then the directory search that goes with
 * them. The search tests fill a fresh directory and walk it with find_first and find_next, which
 * return 0 while a record was found and nonzero at the end. Names are sorted before they are
 * compared, since a directory has no fixed order.
 */
#include "platform/search.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fresh_dir.h"

namespace fs = std::filesystem;
using platform::dos_match;

namespace {

struct match_case {
  const char* pattern;
  const char* name;
  bool matches;
};

// Name and extension are matched apart, split at the last dot: archive.tar.zip has the extension
// zip. A star takes the rest of its part, so what follows it there is ignored and A*B.ZIP matches
// AXYZ.ZIP. A question mark may stand for nothing at the end of a part only, so A?.ZIP matches
// A.ZIP but A?B.ZIP does not. A pattern without an extension wants a name without one.
const match_case match_cases[] = {
    {"*.ZIP", "a.zip", true},
    {"*.ZIP", "B.Zip", true},
    {"*.ZIP", "a.zi", false},
    {"*.ZIP", "a.zipx", false},
    {"*.ZIP", "archive.tar.zip", true},
    {"*.ZIP", "zip", false},
    {"*.*", "a.zip", true},
    {"*.*", "noext", true},
    {"*", "noext", true},
    {"*", "a.zip", false},
    {"A?.ZIP", "A.ZIP", true},
    {"A?.ZIP", "AB.ZIP", true},
    {"A?.ZIP", "ABC.ZIP", false},
    {"A?B.ZIP", "A.ZIP", false},
    {"A*B.ZIP", "AXYZ.ZIP", true},
    {"A*.ZIP", "B.ZIP", false},
    {"*.Z?P", "x.ZAP", true},
    {"*.Z?P", "x.ZP", false},
    {"*.ZI?", "x.ZI", true},
    {"????????.???", "longername.zip", false},
    {"verylongname.zip", "VeryLongName.ZIP", true},
    {"a.zip", "a.zip.bak", false},
    {"a", "A", true},
    {"a", "ab", false},
    {"*.", "noext", true},
    {"*.", "a.zip", false},
};

class match_table : public ::testing::TestWithParam<match_case> {};

TEST_P(match_table, follows_dos_wildcards) {
  const match_case& c = GetParam();
  EXPECT_EQ(dos_match(c.pattern, c.name), c.matches) << c.pattern << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(cases, match_table, ::testing::ValuesIn(match_cases));

// A fresh directory to search.
class search_dir : public fresh_dir_test {
 protected:
  void touch(const std::string& name, mode_t mode = 0644) {
    int fd = ::open((dir_ / name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    ASSERT_GE(fd, 0) << name;
    ::close(fd);
  }

  // Collects every name the search yields for a pattern in the test's directory.
  std::vector<std::string> found(const std::string& pattern) {
    std::vector<std::string> names;
    platform::ffblk rec;
    std::string spec = dir_.string() + "/" + pattern;
    for (int done = platform::find_first(spec.c_str(), 0, rec); !done;
         done = platform::find_next(rec)) {
      // The directory part keeps its trailing slash, so ff_dir followed by ff_name is a usable
      // path.
      EXPECT_EQ(rec.ff_dir, dir_.string() + "/");
      names.push_back(rec.ff_name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(search_dir, finds_regular_files_only) {
  touch("a.zip");
  touch("B.ZIP");
  touch("ro.zip", 0444);
  touch(".hidden.zip");
  touch("notes.txt");
  fs::create_directory(dir_ / "sub.zip");
  fs::create_symlink("a.zip", dir_ / "link.zip");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.zip").c_str(), 0644), 0);
  // The order is by byte value, which puts B (0x42) before a (0x61). The directory, the symlink
  // and the FIFO match the pattern by name and are left out for their type; the dot file is left
  // out too, while the read-only one is found.
  EXPECT_EQ(found("*.ZIP"), (std::vector<std::string>{"B.ZIP", "a.zip", "ro.zip"}));
}

TEST_F(search_dir, nothing_found_in_missing_directory_or_empty_pattern) {
  platform::ffblk rec;
  std::string missing = dir_.string() + "/no/such/*.zip";
  EXPECT_NE(platform::find_first(missing.c_str(), 0, rec), 0);
  // After a failed find_first the record must still be fit for find_next, which reports the end
  // again.
  EXPECT_NE(platform::find_next(rec), 0);
  touch("a.zip");
  std::string trailing = dir_.string() + "/";
  EXPECT_NE(platform::find_first(trailing.c_str(), 0, rec), 0);
}

// Each archive is rewritten under its own name while the search goes on, the
// way the adder leaves it; every archive must come exactly once.
TEST_F(search_dir, rewritten_entries_come_once) {
  const int count = 2000;
  for (int i = 0; i < count; ++i) touch("a" + std::to_string(i) + ".zip");
  std::vector<std::string> seen;
  platform::ffblk rec;
  std::string spec = dir_.string() + "/*.zip";
  for (int done = platform::find_first(spec.c_str(), 0, rec); !done;
       done = platform::find_next(rec)) {
    seen.push_back(rec.ff_name);
    // The rename puts a new file under a name already returned, which a search reading the
    // directory as it goes could meet a second time. The temporary name does not match *.zip, so
    // it cannot add to the count.
    fs::path tmp = dir_ / "new.tmp";
    touch("new.tmp");
    fs::rename(tmp, dir_ / rec.ff_name);
  }
  std::sort(seen.begin(), seen.end());
  // The right count and no equal neighbours after sorting together show that no archive was missed
  // or repeated.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(count));
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

}  // namespace
