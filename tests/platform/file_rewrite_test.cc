// A file given new contents in place of its own: what another program does
// to it between the take and the replace wins over the rewrite.
#include "platform/file_rewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

namespace {

// Each case takes the file, reads it, lets act play the other program and then tries the replace.
// An empty why stands for success, since replace returns a text just when it gives up.
TEST(file_rewrite, another_programs_change_meanwhile_wins) {
  struct meanwhile_case {
    const char* label;
    std::function<void(const std::string& path)> act;
    std::string why;
    std::string left;  // what the file then holds
  };
  const std::vector<meanwhile_case> cases = {
      {"nothing", [](const std::string&) {}, "", "new\r\n"},
      {"appended to",
       [](const std::string& path) {
         // Appending keeps the same inode but changes size and times, so the file must be
         // recognised as changed, not as replaced.
         const int fd = open(path.c_str(), O_WRONLY | O_APPEND);
         ASSERT_EQ(write(fd, "more\r\n", 6), 6);
         close(fd);
       },
       "was changed by another program while it was cleaned", "old\r\nmore\r\n"},
      {"replaced",
       [](const std::string& path) {
         // The rename puts a different inode under the name, while the taken file lives on without
         // it. The new file's contents must survive.
         write_file(path + ".other", "theirs\r\n");
         ASSERT_EQ(rename((path + ".other").c_str(), path.c_str()), 0);
       },
       "was replaced while it was cleaned", "theirs\r\n"},
  };
  for (const meanwhile_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir;
    const std::string path = dir / "A.DIZ";
    write_file(path, "old\r\n");
    const int dfd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    platform::file_rewrite file;
    ASSERT_EQ(file.take(dfd, "A.DIZ", 1 << 20), std::nullopt);
    // The caller's directory descriptor is gone from here on, so read and replace must not depend
    // on it staying open.
    close(dfd);
    std::string bytes;
    ASSERT_TRUE(file.read(bytes));
    EXPECT_EQ(bytes, "old\r\n");
    c.act(path);
    EXPECT_EQ(file.replace("new\r\n").value_or(""), c.why);
    EXPECT_EQ(read_file(path), c.left);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename());
    // The listing catches a leftover temporary file, both after a successful replace and after one
    // given up. The ".other" file has already been renamed away.
    EXPECT_EQ(names, std::vector<std::string>{"A.DIZ"}) << "nothing left beside it";
  }
}

TEST(file_rewrite, takes_only_a_plain_file_of_one_name_within_the_bound) {
  temp_dir dir;
  // One byte over the bound of 99 that take is given below.
  write_file(dir / "BIG.DIZ", std::string(100, 'x'));
  write_file(dir / "ONE.DIZ", "one\r\n");
  ASSERT_EQ(link((dir / "ONE.DIZ").c_str(), (dir / "TWO.DIZ").c_str()), 0);
  // The target is itself too large, so the expected reason shows that the link is judged, not the
  // file it points to.
  fs::create_symlink("BIG.DIZ", dir / "LINK.DIZ");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so take
  // must not wait on it.
  ASSERT_EQ(mkfifo((dir / "FIFO.DIZ").c_str(), 0600), 0);
  const struct {
    const char* name;
    std::string why;
  } cases[] = {
      {"BIG.DIZ", "is larger than a description may be"},
      {"ONE.DIZ", "has 2 names (hard links), so it is not changed"},
      {"LINK.DIZ", "is a symbolic link"},
      {"FIFO.DIZ", "is not a regular file"},
  };
  const int dfd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
  for (const auto& c : cases) {
    platform::file_rewrite file;
    // Success gives no text, so a file wrongly accepted shows up as "taken" in the failure.
    EXPECT_EQ(file.take(dfd, c.name, 99).value_or("taken"), c.why) << c.name;
  }
  close(dfd);
}

}  // namespace
