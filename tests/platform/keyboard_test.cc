#include "platform/keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "pty.h"

using platform::read_key;

namespace {

// Puts another file on standard input for one test and the old one back
// after. A wait that hangs ends the test program by the alarm.
class key_input : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(saved_ = dup(STDIN_FILENO), 0);
    alarm(10);
  }
  void TearDown() override {
    alarm(0);
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }
  void use_as_stdin(int fd) {
    ASSERT_EQ(dup2(fd, STDIN_FILENO), STDIN_FILENO);
    close(fd);
  }

  int saved_ = -1;
};

TEST_F(key_input, pipe_gives_one_byte_per_wait) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_EQ(write(p[1],
                  "\0\xff"
                  "c",
                  3),
            3);
  use_as_stdin(p[0]);
  EXPECT_EQ(read_key(), 0x00);
  EXPECT_EQ(read_key(), 0xff);
  char rest[4];
  EXPECT_EQ(read(STDIN_FILENO, rest, sizeof rest), 1) << "nothing read ahead";
  EXPECT_EQ(rest[0], 'c');
  close(p[1]);
  EXPECT_EQ(read_key(), -1);
}

TEST_F(key_input, regular_file_is_read_one_byte_at_a_time) {
  char name[] = "/tmp/dizscrub-keys-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  unlink(name);
  ASSERT_EQ(write(fd, "xy", 2), 2);
  ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
  use_as_stdin(fd);
  EXPECT_EQ(read_key(), 'x');
  EXPECT_EQ(lseek(STDIN_FILENO, 0, SEEK_CUR), 1);
  EXPECT_EQ(read_key(), 'y');
  EXPECT_EQ(read_key(), -1);
  EXPECT_EQ(read_key(), -1);
}

TEST_F(key_input, dev_null_ends_at_once) {
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  use_as_stdin(fd);
  EXPECT_EQ(read_key(), -1);
}

TEST_F(key_input, non_blocking_pipe_waits_for_the_key) {
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  use_as_stdin(p[0]);
  std::thread typist([w = p[1]] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)!write(w, "k", 1);
    close(w);
  });
  int first = read_key();
  int second = read_key();
  typist.join();
  EXPECT_EQ(first, 'k');
  EXPECT_EQ(second, -1);
}

// The terminal case runs read_key in a child whose controlling terminal is a
// pseudo-terminal, and types into its master side. The child reports each
// step on a pipe as one record.
struct record {
  char tag;      // 'W' about to wait, 'K' key read, 'P' bytes still pending
  int value;     // the key, or the pending byte
  int restored;  // the terminal's mode equals the one from before the waits
};

bool same_mode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

[[noreturn]] void key_child(const char* tty, int out) {
  if (setsid() < 0) _exit(10);
  int fd = open(tty, O_RDWR);
  if (fd < 0 || ioctl(fd, TIOCSCTTY, 0) != 0 || dup2(fd, STDIN_FILENO) < 0) _exit(11);
  termios before;
  if (tcgetattr(STDIN_FILENO, &before) != 0) _exit(12);
  auto send = [&](char tag, int value) {
    termios now;
    record r{tag, value, tcgetattr(STDIN_FILENO, &now) == 0 && same_mode(now, before)};
    if (write(out, &r, sizeof r) != sizeof r) _exit(13);
  };

  // A cursor key: the first byte ends the wait, the next wait takes the
  // second, and the third is still in the terminal for a plain read.
  send('W', 0);
  send('K', read_key());
  send('K', read_key());
  termios plain = before;
  plain.c_lflag &= ~(ICANON | ECHO);
  plain.c_cc[VMIN] = 0;
  plain.c_cc[VTIME] = 3;
  tcsetattr(STDIN_FILENO, TCSANOW, &plain);
  unsigned char c = 0;
  ssize_t n = read(STDIN_FILENO, &c, 1);
  unsigned char more;
  if (n == 1 && read(STDIN_FILENO, &more, 1) != 0) n = 2;
  tcsetattr(STDIN_FILENO, TCSANOW, &before);
  send('P', n == 1 ? c : -1);

  // Every byte is a key, Ctrl-C too, but the terminal's QUIT and SUSP.
  send('W', 0);
  for (int i = 0; i < 254; ++i) send('K', read_key());

  // Ended by a signal during the wait.
  send('W', 0);
  read_key();
  _exit(14);
}

class key_terminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    char name[128];
    ASSERT_EQ(ptsname_r(master_, name, sizeof name), 0);
    slave_ = open(name, O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    ASSERT_EQ(tcgetattr(slave_, &before_), 0);
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    child_ = fork();
    ASSERT_GE(child_, 0);
    if (child_ == 0) {
      close(p[0]);
      key_child(name, p[1]);
    }
    close(p[1]);
    reports_ = p[0];
  }
  void TearDown() override {
    if (child_ > 0) {
      kill(child_, SIGKILL);
      waitpid(child_, nullptr, 0);
    }
    close(reports_);
    close(slave_);
    close(master_);
  }

  record next() {
    record r{'?', 0, 0};
    pollfd p{reports_, POLLIN, 0};
    if (poll(&p, 1, 5000) == 1 && read(reports_, &r, sizeof r) != sizeof r) r.tag = '!';
    return r;
  }
  // Waits until the child's terminal is out of line mode, so that what is
  // typed next arrives during the wait.
  bool raw_now() {
    for (int i = 0; i < 500; ++i) {
      termios t;
      if (tcgetattr(slave_, &t) == 0 && !(t.c_lflag & (ICANON | ECHO))) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void type(const char* keys) {
    ASSERT_EQ(write(master_, keys, std::strlen(keys)), static_cast<ssize_t>(std::strlen(keys)));
  }
  void expect_key(int key) {
    record r = next();
    EXPECT_EQ(r.tag, 'K');
    EXPECT_EQ(r.value, key);
    EXPECT_TRUE(r.restored) << "mode after the wait for " << key;
  }

  int master_ = -1, slave_ = -1, reports_ = -1;
  pid_t child_ = -1;
  termios before_{};
};

TEST_F(key_terminal, reads_one_raw_byte_and_restores_the_mode) {
  ASSERT_EQ(next().tag, 'W');
  ASSERT_TRUE(raw_now());
  type("\x1b[A");
  expect_key(0x1b);
  expect_key('[');
  record pending = next();
  EXPECT_EQ(pending.tag, 'P');
  EXPECT_EQ(pending.value, 'A');

  ASSERT_EQ(next().tag, 'W');
  ASSERT_TRUE(raw_now());
  std::string keys;
  for (int c = 0; c < 256; ++c) {
    if (c != before_.c_cc[VQUIT] && c != before_.c_cc[VSUSP]) keys += static_cast<char>(c);
  }
  ASSERT_EQ(keys.size(), 254u) << "QUIT and SUSP are set";
  ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  for (char c : keys) expect_key(static_cast<unsigned char>(c));

  pollfd echo{master_, POLLIN, 0};
  EXPECT_EQ(poll(&echo, 1, 200), 0) << "the keys were echoed";

  ASSERT_EQ(next().tag, 'W');
  ASSERT_TRUE(raw_now());
  ASSERT_EQ(kill(child_, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child_, &status, 0), child_);
  child_ = -1;
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
  termios after;
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_TRUE(same_mode(after, before_)) << "mode after the signal";
}

// Waits until the terminal whose master side is given is out of line mode.
bool wait_raw(int master) {
  for (int i = 0; i < 2000; ++i) {
    termios t{};
    if (tcgetattr(master, &t) == 0 && !(t.c_lflag & ICANON)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// The terminal's QUIT character (Ctrl-\) in the wait is MS-DOS's break
// request: the program ends by SIGQUIT as by default, with the terminal in
// its mode from before.
TEST(key_quit, quit_character_ends_the_program_by_sigquit) {
  alarm(60);
  pty_test::pty terminal;
  termios before;
  ASSERT_EQ(tcgetattr(terminal.master(), &before), 0);
  pid_t child = terminal.start([] {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    return read_key() + 1;
  });
  ASSERT_TRUE(wait_raw(terminal.master()));
  const char quit = static_cast<char>(before.c_cc[VQUIT]);
  ASSERT_EQ(write(terminal.master(), &quit, 1), 1);
  int status = -1;
  terminal.read_until_exit(child, status);
  EXPECT_EQ(status, 128 + SIGQUIT);
  termios after;
  ASSERT_EQ(tcgetattr(terminal.master(), &after), 0);
  EXPECT_TRUE(same_mode(after, before)) << "mode after the break";
  alarm(0);
}

// On a terminal that is not the program's controlling terminal the QUIT
// character is a key like any other: the terminal would send its signal to
// another session's job, not to the program.
TEST(key_quit, quit_character_is_a_key_on_another_sessions_terminal) {
  alarm(60);
  pty_test::pty terminal;
  termios before;
  ASSERT_EQ(tcgetattr(terminal.master(), &before), 0);
  const std::string slave = terminal.slave_path();
  fflush(nullptr);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // no controlling terminal at all
    int tty = open(slave.c_str(), O_RDWR | O_NOCTTY);
    if (tty < 0 || dup2(tty, STDIN_FILENO) < 0) _exit(120);
    alarm(10);  // a key that never comes ends the child
    _exit(read_key());
  }
  ASSERT_TRUE(wait_raw(terminal.master()));
  const char quit = static_cast<char>(before.c_cc[VQUIT]);
  ASSERT_EQ(write(terminal.master(), &quit, 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), before.c_cc[VQUIT]);
  alarm(0);
}

// The terminal's SUSP character (Ctrl-Z) in the wait stops the job under a
// shell with job control, with the terminal given back; after fg the wait
// goes on and takes the next key.
TEST(key_job, susp_character_stops_the_wait_until_fg) {
  alarm(60);
  pty_test::pty terminal;
  termios before;
  ASSERT_EQ(tcgetattr(terminal.master(), &before), 0);
  pty_test::job_shell shell(terminal, [] { return read_key(); });
  ASSERT_TRUE(wait_raw(terminal.master()));
  const char susp = static_cast<char>(before.c_cc[VSUSP]);
  ASSERT_EQ(write(terminal.master(), &susp, 1), 1);
  pty_test::job_shell::event e = shell.next();
  ASSERT_EQ(e.kind, 'S') << "ended with " << e.value;
  EXPECT_EQ(e.value, SIGTSTP);
  termios now;
  ASSERT_EQ(tcgetattr(terminal.master(), &now), 0);
  EXPECT_TRUE(same_mode(now, before)) << "raw while stopped";

  shell.foreground();
  ASSERT_TRUE(wait_raw(terminal.master()));
  ASSERT_EQ(write(terminal.master(), "k", 1), 1);
  e = shell.next();
  EXPECT_EQ(e.kind, 'X');
  EXPECT_EQ(e.value, 'k');
  alarm(0);
}

// Stopped during the wait, by a signal sent to it:
// while the shell has the terminal it is in its mode from before the wait,
// also when the run is continued in the background and stops again at its
// read; continued in the foreground, the wait goes on raw and takes a key.
TEST(key_job, stop_signals_give_the_terminal_back_until_fg) {
  for (int sig : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(sig));
    alarm(60);
    pty_test::pty terminal;
    termios before;
    ASSERT_EQ(tcgetattr(terminal.master(), &before), 0);
    auto mode_now = [&] {
      termios t{};
      tcgetattr(terminal.master(), &t);
      return t;
    };
    auto wait_raw = [&] {
      for (int i = 0; i < 2000; ++i) {
        if (!(mode_now().c_lflag & ICANON)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return false;
    };
    pty_test::job_shell shell(terminal, [] { return read_key(); });

    ASSERT_TRUE(wait_raw());
    ASSERT_EQ(kill(shell.job(), sig), 0);
    pty_test::job_shell::event e = shell.next();
    ASSERT_EQ(e.kind, 'S');
    EXPECT_EQ(e.value, sig);
    EXPECT_TRUE(same_mode(mode_now(), before)) << "raw while stopped";

    shell.background();
    e = shell.next();
    ASSERT_EQ(e.kind, 'S');
    EXPECT_EQ(e.value, SIGTTIN) << "a read in the background stops";
    EXPECT_TRUE(same_mode(mode_now(), before)) << "raw while in the background";

    shell.foreground();
    ASSERT_TRUE(wait_raw());
    ASSERT_EQ(write(terminal.master(), "k", 1), 1);
    e = shell.next();
    EXPECT_EQ(e.kind, 'X');
    EXPECT_EQ(e.value, 'k');
    EXPECT_TRUE(same_mode(mode_now(), before)) << "mode after the key";
    alarm(0);
  }
}

}  // namespace
