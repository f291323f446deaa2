// The usage path of the built program, run without a controlling terminal,
// so that the credits and the tone go nowhere: the exit status, the bytes on
// standard output wherever it leads, the tone's half second, and that
// nothing else happens.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/exec_scrub.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"

using test_support::read_file;
using test_support::temp_dir;

namespace {

// Compared byte for byte, so the spelling and the CR LF line ends are part of what is expected.
const std::string usage_bytes =
    "ERROR!!  You forgot to specifiy the filespec.\r\n"
    "I.E. SCRUB *.ZiP\r\n";

// closed_pipe is a pipe whose reading end is gone before the program starts; full_file is a
// regular file that may not grow beyond zero bytes.
enum class output { file, pipe, dev_null, closed_pipe, full_file };

struct run_result {
  int status = -1;
  std::string out;  // what reached standard output (file or pipe)
  std::string err;
  std::chrono::milliseconds took{0};
};

// A drive root whose archivers leave a mark when they are run.
class marking_drive {
 public:
  explicit marking_drive(const temp_dir& dir) : root_(dir / "drive"), mark_(dir / "archiver-ran") {
    std::filesystem::create_directories(root_ + "/dos");
    for (const char* name : {"pkunzip.exe", "pkzip.exe"}) {
      // The mark collects the command line of each archiver run, which the usage test prints if it
      // fails. ran() needs only its existence.
      test_support::write_script(root_ + "/dos/" + name,
                                 "echo \"$0 $*\" >> " + test_support::shell_quote(mark_) + "\n");
    }
  }
  const std::string& root() const { return root_; }
  bool ran() const { return std::filesystem::exists(mark_); }

 private:
  std::string root_;
  std::string mark_;
};

// Runs the built dizscrub in cwd with args, in a session of its own and so
// without a controlling terminal.
run_result run_scrub(const std::string& cwd, const std::vector<std::string>& args,
                     const std::string& drive, output out, const temp_dir& scratch) {
  const std::string out_path = scratch / "stdout", err_path = scratch / "stderr";
  int p[2] = {-1, -1};
  if (out == output::pipe || out == output::closed_pipe) {
    if (pipe(p) != 0) throw std::runtime_error("pipe");
    // With the only reading end closed before the fork, a write by the program fails with EPIPE
    // and raises SIGPIPE. Were it killed by that signal, the status would be 128 + 13 = 141 and
    // not 255.
    if (out == output::closed_pipe) {
      close(p[0]);
      p[0] = -1;
    }
  }
  // Taken before the fork, so the time includes process start-up and suits a lower bound only.
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // A freshly forked child leads no process group, which setsid requires. The new session starts
    // without a terminal, so /dev/tty cannot be opened from it.
    setsid();
    int in = open("/dev/null", O_RDONLY);
    int o = -1;
    switch (out) {
      case output::file:
      case output::full_file:
        o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
      case output::dev_null:
        o = open("/dev/null", O_WRONLY);
        break;
      case output::pipe:
      case output::closed_pipe:
        o = p[1];
        break;
    }
    int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The codes 120 to 122 mark a failed set-up step and differ from the 0 and 255 the tests
    // expect. _exit leaves without flushing the stdio buffers copied from the test process, which
    // would print its output twice.
    if (in < 0 || o < 0 || e < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(120);
    if (p[0] >= 0) close(p[0]);
    if (chdir(cwd.c_str()) != 0) _exit(121);
    if (out == output::full_file) {
      // The disk behind the redirection is full from the first byte.
      const rlimit none{0, 0};
      // Set after the files are opened and kept across exec. A write to a regular file then fails
      // with EFBIG and raises SIGXFSZ, which kills a process that leaves it at its default.
      if (setrlimit(RLIMIT_FSIZE, &none) != 0) _exit(122);
    }
    test_support::exec_scrub(drive, args);
  }
  run_result r;
  // The parent must drop its copy of the writing end, or the read loop below would never see end
  // of file.
  if (p[1] >= 0) close(p[1]);
  if (p[0] >= 0) {
    // The pipe is drained before waitpid, as a program blocked on a full pipe would never end.
    char buf[4096];
    ssize_t n;
    while ((n = read(p[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
    close(p[0]);
  }
  int status = 0;
  // A signal that interrupts the wait is no result, so the wait is repeated.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  r.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
  // Death by signal is folded into the status as a shell does it, 128 plus the signal number, so
  // it shows up as a wrong exit status.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A pipe has filled r.out already; for dev_null and closed_pipe there is nothing to read back
  // and it stays empty.
  if (out == output::file || out == output::full_file) r.out = read_file(out_path);
  r.err = read_file(err_path);
  return r;
}

// The iterator leaves out . and .., so an empty directory gives an empty list. The order of the
// names is unspecified.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename());
  return names;
}

struct usage_case {
  const char* name;
  std::vector<std::string> args;
  output out;
  std::string expected_out;
};

// GoogleTest finds this by argument type and shows the case by its name in failure messages.
void PrintTo(const usage_case& c, std::ostream* os) { *os << c.name; }

class console_usage_path : public ::testing::TestWithParam<usage_case> {};

// The captured output files and the drive lie beside area and not in it, so anything found in area
// was created by the run.
TEST_P(console_usage_path, sounds_the_tone_prints_the_message_and_ends_with_255) {
  const usage_case& c = GetParam();
  temp_dir dir;
  marking_drive drive(dir);
  std::filesystem::create_directory(dir / "area");
  const run_result r = run_scrub(dir / "area", c.args, drive.root(), c.out, dir);

  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.out, c.expected_out);
  EXPECT_EQ(r.err, "");
  EXPECT_GE(r.took.count(), 500) << "the tone lasts half a second";
  EXPECT_TRUE(entries(dir / "area").empty()) << "nothing is created in the current directory";
  EXPECT_FALSE(drive.ran()) << read_file(dir / "archiver-ran");
}

// An empty first argument counts as no argument, even with a filespec after it. For the full disk
// the file is read back and must hold no byte, while the status is still 255.
INSTANTIATE_TEST_SUITE_P(
    command_lines_and_outputs, console_usage_path,
    ::testing::Values(usage_case{"no_argument_to_a_file", {}, output::file, usage_bytes},
                      usage_case{"empty_argument_to_a_file", {""}, output::file, usage_bytes},
                      usage_case{
                          "empty_argument_before_others", {"", "*.ZIP"}, output::file, usage_bytes},
                      usage_case{"no_argument_to_a_pipe", {}, output::pipe, usage_bytes},
                      usage_case{"no_argument_to_dev_null", {}, output::dev_null, ""},
                      // A message that cannot be written is lost in silence.
                      usage_case{"no_argument_to_a_closed_pipe", {}, output::closed_pipe, ""},
                      usage_case{"no_argument_to_a_full_disk", {}, output::full_file, ""}),
    [](const ::testing::TestParamInfo<usage_case>& info) { return std::string(info.param.name); });

// The counterpart with a filespec that matches nothing: no message, status 0, and no archiver
// started.
TEST(console_normal_path, over_nothing_prints_nothing_and_ends_with_0) {
  temp_dir dir;
  marking_drive drive(dir);
  std::filesystem::create_directory(dir / "area");
  const run_result r = run_scrub(dir / "area", {"*.NONE"}, drive.root(), output::file, dir);

  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(entries(dir / "area").empty());
  EXPECT_FALSE(drive.ran());
}

}  // namespace
