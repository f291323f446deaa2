#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/fresh_dir.h"

namespace fs = std::filesystem;
using platform::command_tail;
using platform::run_program;

namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

TEST(command_tail, matches_the_msdos_layout) {
  std::vector<std::string_view> extract = {" -o ", "A.ZIP", " file_id.diz"};
  EXPECT_EQ(command_tail(extract),
            bytes({0x18, 0x20, 0x20, 0x2D, 0x6F, 0x20, 0x20, 0x41, 0x2E, 0x5A, 0x49, 0x50, 0x20,
                   0x20, 0x66, 0x69, 0x6C, 0x65, 0x5F, 0x69, 0x64, 0x2E, 0x64, 0x69, 0x7A, 0x0D}));
  std::vector<std::string_view> add = {" -a ", "A.ZIP", " file_id.diz"};
  std::string expected = *command_tail(extract);
  expected[4] = 0x61;
  EXPECT_EQ(command_tail(add), expected);

  std::vector<std::string_view> twelve = {" -o ", "ABCDEFGH.ZIP", " file_id.diz"};
  EXPECT_EQ(static_cast<unsigned char>((*command_tail(twelve))[0]), 31);
}

TEST(command_tail, ends_at_first_empty_argument_and_refuses_long_tails) {
  std::vector<std::string_view> cut = {"a", "", "b"};
  EXPECT_EQ(command_tail(cut), bytes({2, ' ', 'a', '\r'}));

  std::string name125(125, 'x');  // one blank before it makes 126
  std::vector<std::string_view> limit = {name125};
  ASSERT_TRUE(command_tail(limit));
  EXPECT_EQ(static_cast<unsigned char>((*command_tail(limit))[0]), 126);
  std::string name126(126, 'x');
  std::vector<std::string_view> over = {name126};
  EXPECT_FALSE(command_tail(over));
}

class run_dir : public fresh_dir_test {
 protected:
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), mode);
    return p.string();
  }
};

TEST_F(run_dir, passes_words_unchanged_and_returns_status) {
  std::string log = (dir_ / "log").string();
  std::string prog = script(
      "prog", "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log + "'\nexit 3\n");
  std::vector<std::string_view> words = {"-o", "a b;$(touch x)'\".zip", "file_id.diz"};
  EXPECT_EQ(run_program(prog, words), 3);
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, prog + "\n-o\na b;$(touch x)'\".zip\nfile_id.diz\n");
  EXPECT_FALSE(fs::exists("x"));
}

TEST_F(run_dir, nothing_runs_without_an_executable_file) {
  std::vector<std::string_view> words = {"-o"};
  EXPECT_FALSE(run_program((dir_ / "missing").string(), words));
  EXPECT_FALSE(run_program(script("plain", "exit 0\n", 0644), words));
  EXPECT_FALSE(run_program(dir_.string(), words));
  EXPECT_EQ(run_program(script("killed", "kill -9 $$\n"), words), 128 + 9);
}

}  // namespace
