/*
 * Checks which symbolic links a directory walk may follow and where the walk ends. A table feeds
 * made-up owners and modes to may_follow without touching the disk; the later tests build real
 * trees, call open_directory and compare inode numbers or the reported error. They pass relative
 * paths, so they need dir_ to be the current directory.
 */
#include "platform/dir_open.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/fresh_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t runner = 1000, other = 2000;

struct follow_case {
  const char* what;
  uid_t link_owner, dir_owner;
  mode_t dir_mode;
  bool follows;
};

// A link owned by root or the runner is followed anywhere. Another user's link is followed where
// its directory belongs to root or the runner and neither group nor others may write there: 0755
// passes, 0775 fails by its group write bit, and the sticky bit in 01777 does not help.
const follow_case follow_cases[] = {
    {"root's link in a shared area", 0, 0, 01777, true},
    {"the runner's link in a shared area", runner, 0, 0777, true},
    {"another's link in a group-writable area", other, 0, 0775, false},
    {"another's link in a sticky area", other, 0, 01777, false},
    {"another's link in root's closed directory", other, 0, 0755, true},
    {"another's link in the runner's closed directory", other, runner, 0700, true},
    {"another's link in their own directory", other, other, 0755, false},
};

class follow_table : public ::testing::TestWithParam<follow_case> {};

TEST_P(follow_table, follows_links_nobody_else_could_have_swapped_in) {
  const follow_case& c = GetParam();
  struct stat link {
  }, parent{};
  link.st_uid = c.link_owner;
  parent.st_uid = c.dir_owner;
  parent.st_mode = S_IFDIR | c.dir_mode;
  EXPECT_EQ(platform::may_follow(link, parent, runner), c.follows) << c.what;
}

INSTANTIATE_TEST_SUITE_P(cases, follow_table, ::testing::ValuesIn(follow_cases));

class open_dir : public fresh_dir_test {
 protected:
  static ino_t ino_of(int fd) {
    struct stat st {};
    fstat(fd, &st);
    return st.st_ino;
  }
  // Uses stat, which follows links, so this is the kernel's own answer to compare the walk with.
  static ino_t ino_of(const fs::path& p) {
    struct stat st {};
    stat(p.c_str(), &st);
    return st.st_ino;
  }
};

// The walk reaches the directory the kernel would, through links at any
// place, relative and absolute, and "..".
TEST_F(open_dir, reaches_what_the_kernel_reaches) {
  fs::create_directories(dir_ / "a/b/c");
  fs::create_symlink("a/b", dir_ / "ab");
  fs::create_symlink(dir_ / "ab", dir_ / "abs");
  // A relative target starts at the directory holding the link: "up" is a/b/../b/c, which is
  // a/b/c. So "abs/up/.." goes by ab to a/b, on to a/b/c and back up to a/b.
  fs::create_symlink("../b/c", dir_ / "a/b/up");
  for (const char* path : {"a/b/c", "ab/c", "abs/c/", "./abs/up", "a/b/c/../c", "abs/up/.."}) {
    SCOPED_TRACE(path);
    platform::opened_dir d = platform::open_directory(path);
    ASSERT_TRUE(d.fd) << d.error;
    EXPECT_EQ(ino_of(d.fd.get()), ino_of(dir_ / path));
  }
  EXPECT_EQ(platform::open_directory("").error, 0);
  EXPECT_EQ(platform::open_directory("a/missing").error, ENOENT);
  fs::create_symlink("a/missing", dir_ / "dangling");
  EXPECT_EQ(platform::open_directory("dangling/").error, ENOENT);
  std::ofstream(dir_ / "file").put('x');
  EXPECT_EQ(platform::open_directory("file").error, ENOTDIR);
  fs::create_symlink("loop", dir_ / "loop");
  EXPECT_EQ(platform::open_directory("loop").error, ELOOP);
  // A loop is an error of its own and must not be reported as a link refused for its owner.
  EXPECT_FALSE(platform::open_directory("loop").link_refused());
}

// A link that another user put in a directory others may write is not
// followed, wherever it stands on the path, even at the end of a chain.
TEST_F(open_dir, names_the_link_it_does_not_follow) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  fs::create_directories(dir_ / "shared/real");
  // Set separately because the umask limits the mode create_directories gives.
  chmod((dir_ / "shared").c_str(), 0777);
  fs::create_symlink("real", dir_ / "shared/theirs");
  ASSERT_EQ(lchown((dir_ / "shared/theirs").c_str(), other, other), 0);
  // This link belongs to root, who runs the test, so the walk follows it and then meets the
  // refused one; d.link must name that second link, not "mine".
  fs::create_symlink("shared/theirs", dir_ / "mine");
  for (const char* path : {"shared/theirs", "shared/theirs/", "mine"}) {
    SCOPED_TRACE(path);
    platform::opened_dir d = platform::open_directory(path);
    EXPECT_FALSE(d.fd);
    EXPECT_TRUE(d.link_refused());
    EXPECT_EQ(d.link, "shared/theirs");
    EXPECT_EQ(d.link_owner, other);
  }
  EXPECT_TRUE(platform::open_directory("shared/real").fd);
}

}  // namespace
