/*
 * Runs real programs through run_program and judges it by what they leave behind. The fixture
 * writes small shell scripts into its directory; a script or /bin/cp records what it received in a
 * file, and the test reads that back once the call has returned, which relies on the call waiting
 * for the child to end. The signal test changes the state of the test process itself and puts it
 * back, and it needs Linux's /proc.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/caught_signals.h"
#include "tests/support/fresh_dir.h"

namespace fs = std::filesystem;
using platform::run_program;

namespace {

class run_dir : public fresh_dir_test {
 protected:
  std::string script(const std::string& name, const std::string& body, mode_t mode = 0755) {
    fs::path p = dir_ / name;
    // The temporary stream closes the file at the end of this statement. A script still open for
    // writing could not be executed (ETXTBSY).
    std::ofstream(p) << "#!/bin/sh\n" << body;
    ::chmod(p.c_str(), mode);
    return p.string();
  }
};

TEST_F(run_dir, passes_words_unchanged_and_returns_status) {
  std::string log = (dir_ / "log").string();
  std::string prog = script(
      "prog", "for a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > '" + log + "'\nexit 3\n");
  // One word holds a space, a semicolon, a command substitution and both kinds of quote, so a
  // shell anywhere on the way would split it or create the file x.
  std::vector<std::string_view> words = {"-o", "a b;$(touch x)'\".zip", "file_id.diz"};
  EXPECT_EQ(run_program(prog, words), 3);
  std::ifstream in(log);
  std::string all((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(all, prog + "\n-o\na b;$(touch x)'\".zip\nfile_id.diz\n");
  EXPECT_FALSE(fs::exists("x"));
}

// What a call adds to the environment and where its output goes are set in
// the child only: the parent's environment and descriptors stay as they are.
TEST_F(run_dir, environment_and_output_are_set_in_the_child_alone) {
  ::setenv("DIZSCRUB_HELD", "inherited", 1);
  ::setenv("OTHER_SETTING", "kept", 1);
  const std::string prog =
      script("prog", "echo \"held=$DIZSCRUB_HELD other=$OTHER_SETTING\"\necho oops >&2\n");
  // The close-on-exec flag does not carry over to a duplicate made by dup2, so these can still
  // serve as the child's standard handles.
  const int out = ::open("out", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int err = ::open("err", O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(out, 0);
  ASSERT_GE(err, 0);
  struct stat before_out, before_err, after_out, after_err;
  ASSERT_EQ(::fstat(STDOUT_FILENO, &before_out), 0);
  ASSERT_EQ(::fstat(STDERR_FILENO, &before_err), 0);
  // The name is already set in the parent, so the added entry has to win over the inherited value,
  // not just sit beside it.
  const std::vector<std::string> added = {"DIZSCRUB_HELD=1:2 3:4:5.6 A.ZIP"};
  const std::vector<std::string_view> words;
  EXPECT_EQ(run_program(prog, words, {added, out, err}), 0);
  ::close(out);
  ::close(err);
  std::ifstream o("out"), e("err");
  std::string got_out((std::istreambuf_iterator<char>(o)), {});
  std::string got_err((std::istreambuf_iterator<char>(e)), {});
  EXPECT_EQ(got_out, "held=1:2 3:4:5.6 A.ZIP other=kept\n");
  EXPECT_EQ(got_err, "oops\n");
  EXPECT_STREQ(::getenv("DIZSCRUB_HELD"), "inherited");
  ASSERT_EQ(::fstat(STDOUT_FILENO, &after_out), 0);
  ASSERT_EQ(::fstat(STDERR_FILENO, &after_err), 0);
  EXPECT_EQ(before_out.st_ino, after_out.st_ino);
  EXPECT_EQ(before_err.st_ino, after_err.st_ino);
  ::unsetenv("DIZSCRUB_HELD");
  ::unsetenv("OTHER_SETTING");
}

TEST_F(run_dir, nothing_runs_without_an_executable_file) {
  std::vector<std::string_view> words = {"-o"};
  // In turn a missing file, one without execute permission and a directory. The killed script
  // below did start, so it yields a status: 128 + 9 = 137.
  EXPECT_FALSE(run_program((dir_ / "missing").string(), words));
  EXPECT_FALSE(run_program(script("plain", "exit 0\n", 0644), words));
  EXPECT_FALSE(run_program(dir_.string(), words));
  EXPECT_EQ(run_program(script("killed", "kill -9 $$\n"), words), 128 + 9);
}

// The child becomes the program with the caller's signal mask and its
// ignored signals as they were, whatever handlers the caller has on; a
// file that cannot be run as a program (no interpreter line) runs nothing.
TEST_F(run_dir, program_gets_the_callers_signals_as_they_stand) {
  struct saved_signals {
    sigset_t mask;
    struct sigaction usr2, term;
    saved_signals() {
      ::sigprocmask(SIG_SETMASK, nullptr, &mask);
      ::sigaction(SIGUSR2, nullptr, &usr2);
      ::sigaction(SIGTERM, nullptr, &term);
    }
    // Runs also when a failed ASSERT leaves the test early, so later tests don't inherit the
    // blocked, ignored or caught signals.
    ~saved_signals() {
      ::sigprocmask(SIG_SETMASK, &mask, nullptr);
      ::sigaction(SIGUSR2, &usr2, nullptr);
      ::sigaction(SIGTERM, &term, nullptr);
    }
  } saved;
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, &usr1, nullptr), 0);
  ASSERT_NE(::signal(SIGUSR2, SIG_IGN), SIG_ERR);
  struct sigaction handler {};
  handler.sa_handler = [](int) {};
  sigemptyset(&handler.sa_mask);
  ASSERT_TRUE(platform::catch_signal(SIGTERM, handler));

  // cp copies its own state as the kernel shows it (a shell would set its
  // own mask first).
  std::string log = (dir_ / "status").string();
  std::vector<std::string_view> words = {"/proc/self/status", log};
  ASSERT_EQ(run_program("/bin/cp", words), 0);
  std::ifstream in(log);
  std::string line, got;
  while (std::getline(in, line)) {
    if (line.starts_with("SigBlk:") || line.starts_with("SigIgn:")) got += line + "\n";
  }
  // Signal n is bit n - 1 of the mask: USR1 is 10, giving 0x200, and USR2 is 12, giving 0x800. The
  // caught TERM must not appear as ignored, and the exact match also fails on any further signal
  // left blocked or ignored.
  EXPECT_EQ(got, "SigBlk:\t0000000000000200\nSigIgn:\t0000000000000800\n");  // USR1, USR2

  // Execute permission is set here, so it is the kernel that refuses the file (ENOEXEC); a
  // fallback to a shell, as execvp does, would run it and return 0.
  fs::path bare = dir_ / "no-interpreter";
  std::ofstream(bare) << "exit 0\n";
  ::chmod(bare.c_str(), 0755);
  EXPECT_FALSE(run_program(bare.string(), words));
}

}  // namespace
