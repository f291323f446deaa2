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
using platform::run_program;

namespace {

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
