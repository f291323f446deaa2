// The key wait of the built program on a real terminal: a tmux pane whose
// shell has job control, as a sysop's has, and keys typed into the pane.
// The terminal's SUSP character stops the run until fg, its QUIT character
// ends it before the adder, and both give the terminal back in its mode.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/platform/tmux_pane.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"

using test_support::read_file;
using test_support::shell_quote;
using test_support::temp_dir;
using test_support::write_file;
using test_support::write_script;
using tmux_test::tmux_pane;

namespace {

// Waits until the terminal is out of line mode, as it is in the key wait.
bool wait_raw(const std::string& tty) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t{};
    bool raw = fd >= 0 && tcgetattr(fd, &t) == 0 && !(t.c_lflag & ICANON);
    if (fd >= 0) close(fd);
    if (raw) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Waits until the file holds the text.
bool wait_for(const std::string& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (read_file(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(key_wait_on_a_terminal, susp_stops_until_fg_and_quit_ends_before_the_adder) {
  temp_dir dir;
  const std::string area = dir / "area", drive = dir / "drive", log = dir / "log";
  std::filesystem::create_directories(area);
  std::filesystem::create_directories(drive + "/dos");
  write_script(drive + "/dos/pkunzip.exe", "printf 'Line\\r\\nCourier line\\r\\n' > file_id.diz\n");
  write_script(drive + "/dos/pkzip.exe", "echo adder ran >> " + shell_quote(log) + "\n");
  write_file(area + "/A.ZIP", "stands for an archive\n");

  // bash -m: a shell with job control, which takes the terminal back when
  // the job stops and hands it over again with fg.
  const std::string jobs =
      "ulimit -c 0\n"
      "before=$(stty -g)\n"
      "dizscrub '*.ZIP'\n"
      "echo \"stopped $? $([ \"$(stty -g)\" = \"$before\" ] && echo kept)\" >> " +
      shell_quote(log) +
      "\n"
      "fg >/dev/null\n"
      "echo \"continued $?\" >> " +
      shell_quote(log) +
      "\n"
      "dizscrub '*.ZIP'\n"
      "echo \"ended $? $([ \"$(stty -g)\" = \"$before\" ] && echo kept)\" >> " +
      shell_quote(log) + "\n";
  const std::string bin = std::filesystem::path(DIZSCRUB_BIN).parent_path().string();
  const std::string script = "cd " + shell_quote(area) +
                             "\nexport DIZSCRUB_DRIVE=" + shell_quote(drive) +
                             " PATH=" + shell_quote(bin) +
                             ":$PATH\nexec bash --norc --noprofile -m -c " + shell_quote(jobs);
  tmux_pane pane(dir, 80, 25, script);
  const std::string tty = pane.tty();
  ASSERT_FALSE(tty.empty());

  ASSERT_TRUE(wait_raw(tty));
  ASSERT_TRUE(pane.send_keys({"C-z"}));
  ASSERT_TRUE(wait_for(log, "stopped ")) << pane.raw_capture();
  ASSERT_TRUE(wait_raw(tty)) << "fg gives the wait back";
  ASSERT_TRUE(pane.send_keys({"k"}));
  ASSERT_TRUE(wait_for(log, "continued ")) << pane.raw_capture();

  ASSERT_TRUE(wait_raw(tty));
  ASSERT_TRUE(pane.send_keys({"C-\\"}));
  ASSERT_TRUE(wait_for(log, "ended ")) << pane.raw_capture();
  EXPECT_EQ(read_file(log),
            "stopped 148 kept\n"
            "adder ran\n"
            "continued 0\n"
            "ended 131 kept\n");
  EXPECT_EQ(read_file(area + "/A.ZIP"), "stands for an archive\n");
}

}  // namespace
