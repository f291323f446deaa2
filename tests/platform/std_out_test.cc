/*
 * Checks how text reaches standard output: line feeds become CR LF, and bytes are either written
 * at once or held in a buffer. The first suite drives a text_out on a pipe and looks at what has
 * arrived before and after each flush. The second forks a child with its standard output on a
 * terminal, a file or a broken pipe, ends it in different ways and compares its exit status and
 * what was left behind.
 */
#include "platform/std_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "tests/platform/pty.h"

namespace {

// What is in the pipe now, without waiting for more.
std::string pending(int fd) {
  // The read end must be non-blocking: an empty pipe then makes read fail and ends the loop, where
  // a blocking one would hang while the write end is open.
  std::string got;
  char buf[1024];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
  return got;
}

struct text_case {
  const char* name;
  bool buffered;
  std::string text;
  size_t written_at_once;  // bytes out before the flush
  std::string all;         // bytes out after it
};

// Test messages show the case by its name instead of a dump of its bytes.
void PrintTo(const text_case& c, std::ostream* os) { *os << c.name; }

class console_std_out_text_mode : public ::testing::TestWithParam<text_case> {};

TEST_P(console_std_out_text_mode, writes_line_feeds_as_cr_lf_through_its_buffer) {
  const text_case& c = GetParam();
  int p[2];
  ASSERT_EQ(pipe2(p, O_NONBLOCK), 0);
  // pipe2 made both ends non-blocking; the writer goes back to blocking, and only the reader needs
  // the flag.
  fcntl(p[1], F_SETFL, 0);
  platform::text_out out(p[1], c.buffered);
  out.print(c.text.c_str());
  std::string got = pending(p[0]);
  EXPECT_EQ(got.size(), c.written_at_once);
  out.flush();
  got += pending(p[0]);
  EXPECT_EQ(got, c.all);
  out.flush();
  EXPECT_EQ(pending(p[0]), "") << "a second flush writes nothing again";
  close(p[0]);
  close(p[1]);
}

// The buffer holds 512 bytes, counted after conversion. Of 600 characters, 512 go out when it
// fills and 88 wait for the flush. 510 characters and two line feeds make 514 bytes: the first CR
// LF fills the buffer exactly and the second stays behind.
INSTANTIATE_TEST_SUITE_P(
    texts, console_std_out_text_mode,
    ::testing::Values(
        text_case{"unbuffered_at_once", false, "a\nb\n", 6, "a\r\nb\r\n"},
        text_case{"only_line_feeds_change", false, "a\r\n\x1a\n", 7, "a\r\r\n\x1a\r\n"},
        text_case{"buffered_until_flushed", true, "a\nb\n", 0, "a\r\nb\r\n"},
        text_case{"a_full_buffer_goes_out", true, std::string(600, 'x'), 512,
                  std::string(600, 'x')},
        text_case{"cr_lf_counts_twice_in_the_buffer", true, std::string(510, 'x') + "\n\n", 512,
                  std::string(510, 'x') + "\r\n\r\n"}),
    [](const ::testing::TestParamInfo<text_case>& info) { return std::string(info.param.name); });

enum class target { file, full_file, pty, closed_pipe };
enum class ending { exit_call, immediate_exit, flush_then_immediate_exit, child_exits_first };

struct stdout_case {
  const char* name;
  target where;
  ending end;
  std::string content;  // what the file or terminal holds afterwards
};

void PrintTo(const stdout_case& c, std::ostream* os) { *os << c.name; }

class console_std_out : public ::testing::TestWithParam<stdout_case> {};

// A program whose standard output is a terminal sees each print at once; one
// whose standard output is a file sees the bytes at the end of the run, once,
// even when a child it forked ended before it. A file or pipe that takes
// nothing does not end the program.
TEST_P(console_std_out, buffers_for_files_only_and_writes_out_at_exit) {
  const stdout_case& c = GetParam();
  char name[] = "/tmp/dizscrub-stdout-XXXXXX";
  int file = mkstemp(name);
  ASSERT_GE(file, 0);
  // The open handle keeps the file alive without its name, so nothing is left in /tmp however the
  // test ends.
  unlink(name);
  pty_test::pty tty;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  // With no reader, a write to the pipe raises SIGPIPE or fails with EPIPE.
  close(p[0]);

  // -1 leaves the child's output on the terminal.
  int out = c.where == target::pty ? -1 : c.where == target::closed_pipe ? p[1] : file;
  pid_t pid = tty.start(
      [&c, out] {
        if (c.where == target::full_file) {
          // A size limit of 0 makes any write that would grow the file fail or raise SIGXFSZ. It
          // is set in the child, so the test process keeps its own limit.
          const rlimit none{0, 0};
          setrlimit(RLIMIT_FSIZE, &none);
        }
        platform::print_stdout("x\n");
        switch (c.end) {
          case ending::exit_call:
            exit(7);
          case ending::immediate_exit:
            // _exit skips the exit handlers, so only what was already written or flushed can be
            // seen.
            _exit(7);
          case ending::flush_then_immediate_exit:
            platform::flush_stdout();
            _exit(7);
          case ending::child_exits_first: {
            pid_t child = fork();
            // This child inherits a copy of the unwritten buffer and runs the exit handlers too;
            // if it wrote the copy, the file would hold the text twice.
            if (child == 0) exit(0);
            waitpid(child, nullptr, 0);
            exit(7);
          }
        }
        return 1;
      },
      out);
  close(p[1]);
  int status;
  // Reading to the end also waits for the child, so the file is complete below, even when the
  // terminal gets nothing.
  const std::string on_terminal = tty.read_until_exit(pid, status);
  // Death by a signal would show as 128 plus its number, such as 141 for SIGPIPE.
  EXPECT_EQ(status, 7);
  if (c.where == target::pty) {
    EXPECT_EQ(on_terminal, c.content);
  } else {
    std::string in_file;
    char buf[256];
    ssize_t n;
    // The child shares this handle's file offset and has moved it by writing, so the read names
    // its own offset, starting at 0.
    while ((n = pread(file, buf, sizeof buf, static_cast<off_t>(in_file.size()))) > 0)
      in_file.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(in_file, c.content);
  }
  close(file);
}

INSTANTIATE_TEST_SUITE_P(
    outputs, console_std_out,
    ::testing::Values(
        stdout_case{"terminal_at_once", target::pty, ending::immediate_exit, "x\r\n"},
        stdout_case{"file_at_exit", target::file, ending::exit_call, "x\r\n"},
        stdout_case{"file_not_before_the_end", target::file, ending::immediate_exit, ""},
        stdout_case{"file_on_flush", target::file, ending::flush_then_immediate_exit, "x\r\n"},
        stdout_case{"file_once_after_a_child", target::file, ending::child_exits_first, "x\r\n"},
        stdout_case{"full_disk", target::full_file, ending::exit_call, ""},
        stdout_case{"closed_pipe", target::closed_pipe, ending::exit_call, ""}),
    [](const ::testing::TestParamInfo<stdout_case>& info) { return std::string(info.param.name); });

}  // namespace
