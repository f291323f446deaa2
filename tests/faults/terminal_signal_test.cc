// The key wait on a terminal: dizscrub takes the terminal out of line mode to
// read one key, and whatever ends the wait must leave the terminal as it
// found it. A signal that ends the run mid-wait (the sysop's kill, a hang-up)
// does, and the adder must not run then; Ctrl-C is read as a key and the run
// goes on; the terminal's QUIT character ends the run and its SUSP character
// stops it. dizscrub runs with a pseudo-terminal as its controlling terminal and
// stand-in archivers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "fault_kit.h"
#include "tests/platform/pty.h"
#include "tests/support/exec_scrub.h"

namespace fs = std::filesystem;
using namespace faults;
using namespace std::chrono_literals;

namespace {

class faults_key_wait : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slave_ = ptsname(master_);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

    fs::create_directories(drive_ / "dos");
    write_script(drive_ / "dos/pkunzip.exe",
                 "printf 'Line\\r\\nCourier line\\r\\n' > file_id.diz\n");
    write_script(drive_ / "dos/pkzip.exe", "echo ran >> " + shell_quote(adder_log()) + "\n");
    write_file(area_ / "A.ZIP", "stands for an archive\n");
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  std::string adder_log() const { return drive_ / "adder.log"; }

  termios mode() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }

  // Starts dizscrub as the leader of a new session whose controlling terminal
  // is the pseudo-terminal, which is also its standard input.
  void start_scrub() {
    launch how = scrub_in(area_.path(), "*.ZIP", drive_.path());
    const char* slave = slave_.c_str();
    how.before_exec = [slave] {
      rlimit no_core{0, 0};  // the break leaves no core file in the area
      setrlimit(RLIMIT_CORE, &no_core);
      setsid();
      int tty = open(slave, O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(120);
      dup2(tty, 0);
      close(tty);
    };
    pid_ = start(how, &output_);
  }

  // Waits, reading what the terminal shows, until dizscrub has the terminal in
  // its key-wait mode.
  bool wait_for_raw_mode() {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      drain();
      termios t = mode();
      if (!(t.c_lflag & ICANON) && !(t.c_lflag & ECHO)) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  }

  // Its exit status (128 + signal), or nothing if it had not ended in time.
  std::optional<int> wait_for_exit() {
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      drain();
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        close(output_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }

  void drain() {
    char buf[4096];
    while (read(master_, buf, sizeof buf) > 0) {
    }
  }

  int master_ = -1;
  std::string slave_;
  pid_t pid_ = -1;
  int output_ = -1;
  temp_dir drive_, area_;
};

void expect_line_mode(const termios& now, const termios& before) {
  EXPECT_TRUE(now.c_lflag & ICANON);
  EXPECT_TRUE(now.c_lflag & ECHO);
  EXPECT_TRUE(now.c_lflag & ISIG);
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_cc[VMIN], before.c_cc[VMIN]);
}

TEST_F(faults_key_wait, signal_during_wait_restores_terminal_and_adds_nothing) {
  for (int sig : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    fs::remove(adder_log());
    const termios before = mode();
    ASSERT_TRUE(before.c_lflag & ICANON);
    start_scrub();
    ASSERT_TRUE(wait_for_raw_mode());
    kill(pid_, sig);
    std::optional<int> status = wait_for_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 128 + sig);
    expect_line_mode(mode(), before);
    EXPECT_FALSE(fs::exists(adder_log()));
  }
}

TEST_F(faults_key_wait, ctrl_c_is_a_key) {
  const termios before = mode();
  start_scrub();
  ASSERT_TRUE(wait_for_raw_mode());
  ASSERT_EQ(write(master_, "\x03", 1), 1);
  std::optional<int> status = wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 0);
  expect_line_mode(mode(), before);
  EXPECT_EQ(read_file(adder_log()), "ran\n");
  EXPECT_EQ(read_file(area_ / "file_id.diz"), "Line\r\n");
}

// The terminal's QUIT character (Ctrl-\) is the break request: the run ends
// by SIGQUIT, the terminal in its old mode, and the archive waiting for its
// adder stays as it was.
TEST_F(faults_key_wait, quit_character_ends_the_run_before_the_adder) {
  const termios before = mode();
  const std::string archive = read_file(area_ / "A.ZIP");
  start_scrub();
  ASSERT_TRUE(wait_for_raw_mode());
  const char quit = static_cast<char>(before.c_cc[VQUIT]);
  ASSERT_EQ(write(master_, &quit, 1), 1);
  std::optional<int> status = wait_for_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 128 + SIGQUIT);
  expect_line_mode(mode(), before);
  EXPECT_FALSE(fs::exists(adder_log()));
  EXPECT_EQ(read_file(area_ / "A.ZIP"), archive);
}

// Stopped in the key wait, by the sysop's kill -TSTP or by the terminal's
// SUSP character (Ctrl-Z), under a shell with job control: the shell gets
// the terminal in its old mode, the adder has not run; after fg the wait
// goes on and the run ends as usual.
TEST_F(faults_key_wait, stopped_in_the_wait_gives_the_terminal_back) {
  for (bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "SUSP typed" : "kill -TSTP");
    fs::remove(adder_log());
    fs::remove(area_ / "file_id.diz");
    pty_test::pty terminal;
    termios before;
    ASSERT_EQ(tcgetattr(terminal.master(), &before), 0);
    before.c_lflag |= ECHO;  // a shell's line mode
    ASSERT_EQ(tcsetattr(terminal.master(), TCSANOW, &before), 0);
    std::string shown;
    auto mode_now = [&] {
      terminal.drain(shown);
      termios t{};
      tcgetattr(terminal.master(), &t);
      return t;
    };
    auto wait_raw = [&] {
      auto deadline = std::chrono::steady_clock::now() + 20s;
      while (std::chrono::steady_clock::now() < deadline) {
        if (!(mode_now().c_lflag & ICANON)) return true;
        std::this_thread::sleep_for(2ms);
      }
      return false;
    };
    const std::string area = area_.path(), drive = drive_.path();
    int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    pty_test::job_shell shell(
        terminal,
        [&] {
          if (chdir(area.c_str()) != 0) return 126;
          test_support::exec_scrub(drive, {"*.ZIP"});
        },
        null);
    close(null);

    ASSERT_TRUE(wait_raw());
    if (typed) {
      const char susp = static_cast<char>(before.c_cc[VSUSP]);
      ASSERT_EQ(write(terminal.master(), &susp, 1), 1);
    } else {
      ASSERT_EQ(kill(shell.job(), SIGTSTP), 0);
    }
    pty_test::job_shell::event e = shell.next();
    ASSERT_EQ(e.kind, 'S');
    EXPECT_EQ(e.value, SIGTSTP);
    expect_line_mode(mode_now(), before);
    EXPECT_FALSE(fs::exists(adder_log()));

    shell.foreground();
    ASSERT_TRUE(wait_raw());
    ASSERT_EQ(write(terminal.master(), " ", 1), 1);
    e = shell.next(30s);
    EXPECT_EQ(e.kind, 'X');
    EXPECT_EQ(e.value, 0);
    expect_line_mode(mode_now(), before);
    EXPECT_EQ(read_file(adder_log()), "ran\n");
    EXPECT_EQ(read_file(area_ / "file_id.diz"), "Line\r\n");
  }
}

}  // namespace
