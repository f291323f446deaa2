// One run at a time in a current directory: every pass rewrites the work
// files there, so a second run in the same directory would put one run's
// descriptions into the other's archives. A run holds an exclusive flock on
// the directory itself; a run that finds it held is refused. Stand-in
// archivers: the extractor copies the "archive" (a text file) out as the
// description, the adder copies the description back. The runs take their
// one tag from a word file of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "scrub_run.h"
#include "tests/support/env_setting.h"
#include "tests/support/exec_scrub.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::shell_quote;
using test_support::temp_dir;
using test_support::write_file;
using test_support::write_script;

namespace {

const char held_line[] =
    "dizscrub: another run holds the lock on the current directory, where its work files are; "
    "nothing cleaned\n";

class run_lock : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(config_ / "tags", "strip Courier\n");
    fs::create_directories(drive_ / "dos");
    // The extractor notes any descriptor it was given on the current
    // directory: the lock's must not reach it.
    write_script(drive_ / "dos/pkunzip.exe",
                 "for f in /proc/$$/fd/*; do\n"
                 "  [ \"$(readlink \"$f\")\" = \"$PWD\" ] && echo \"$f\" >> " +
                     shell_quote(drive_ / "inherited") +
                     "\n"
                     "done\n"
                     "cp \"$2\" file_id.diz\n");
    write_script(drive_ / "dos/pkzip.exe", "cat file_id.diz > \"$2\"\n");
    for (const char* dir : {"a", "b"}) {
      fs::create_directory(area_ / dir);
      for (int i = 1; i <= 3; ++i)
        write_file(area_ / dir + "/" + dir + std::to_string(i) + ".ZIP",
                   std::string(dir) + std::to_string(i) + "\nCourier line\n");
    }
  }

  // Whether some process holds the lock on the area now.
  bool area_locked() {
    int fd = open(area_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    close(fd);
    return held;
  }

  temp_dir drive_, area_, config_;
  const test_support::env_setting tags_{"DIZSCRUB_TAGS", config_ / "tags"};
};

TEST_F(run_lock, a_second_run_in_the_same_directory_is_refused) {
  // The first run waits for its first key on a pipe that stays open.
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    setsid();
    dup2(keys[0], 0);
    close(keys[0]);
    close(keys[1]);
    if (chdir(area_.path().c_str()) != 0) _exit(126);
    test_support::exec_scrub(drive_.path(), {"a/*.ZIP"});
  }
  close(keys[0]);
  bool locked = false;
  for (int i = 0; i < 1000 && !(locked = area_locked()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(locked);

  const e2e::run_result second = e2e::run_scrub(area_.path(), {"b/*.ZIP"}, drive_.path());
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.errors, held_line);
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "b" + std::to_string(i);
    EXPECT_EQ(read_file(area_ / "b/" + name + ".ZIP"), name + "\nCourier line\n");
  }

  ASSERT_EQ(write(keys[1], "kkk", 3), 3);
  close(keys[1]);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "a" + std::to_string(i);
    EXPECT_EQ(read_file(area_ / "a/" + name + ".ZIP"), name + "\r\n");
  }
  EXPECT_FALSE(area_locked()) << "the lock ends with the run";
  EXPECT_FALSE(fs::exists(drive_ / "inherited")) << read_file(drive_ / "inherited");

  // Afterwards the directory is free for the next run.
  EXPECT_EQ(e2e::run_scrub(area_.path(), {"b/*.ZIP"}, drive_.path()).status, 0);
  EXPECT_EQ(read_file(area_ / "b/b3.ZIP"), "b3\r\n");
}

// The lock is an flock on the directory, so any process that holds one
// there, such as flock(1) run on the directory itself, keeps the run out;
// the lock leaves no file behind.
TEST_F(run_lock, a_lock_held_by_any_process_keeps_the_run_out) {
  int fd = open(area_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_SH), 0);
  e2e::run_result r = e2e::run_scrub(area_.path(), {"a/*.ZIP"}, drive_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors, held_line);
  EXPECT_EQ(read_file(area_ / "a/a1.ZIP"), "a1\nCourier line\n");
  close(fd);

  r = e2e::run_scrub(area_.path(), {"a/*.ZIP"}, drive_.path());
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(read_file(area_ / "a/a1.ZIP"), "a1\r\n");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(area_.path()))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "file_id.diz", "temp.$$$"}));
}

}  // namespace
