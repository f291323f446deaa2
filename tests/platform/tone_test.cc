/*
 * Makes the tone calls in child processes, on a pseudo-terminal or with no terminal at all, and
 * compares the bytes that come out and the exit status. The waiting is timed in the test process
 * itself, once undisturbed and once under a repeating SIGALRM. Timings are checked from below
 * only, because a busy machine may sleep longer.
 */
#include "platform/tone.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/platform/pty.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

struct tone_case {
  uint16_t frequency;
  const char* terminal_gets;
};

void PrintTo(const tone_case& c, std::ostream* os) { *os << c.frequency << " Hz"; }

class tone_on_a_terminal : public ::testing::TestWithParam<tone_case> {};

// A pseudo-terminal has no speaker, so the tone is its bell; a frequency
// that the timer cannot divide is no tone at all.
TEST_P(tone_on_a_terminal, sounds_as_its_bell) {
  const uint16_t frequency = GetParam().frequency;
  pty_test::pty tty;
  pid_t pid = tty.start([frequency] {
    platform::tone_on(frequency);
    platform::wait_ms(1);
    platform::tone_off();
    return 0;
  });
  int status;
  const std::string got = tty.read_until_exit(pid, status);
  EXPECT_EQ(status, 0);
  // The whole output is compared, so a single bell also shows that tone_off and the wait write
  // nothing.
  EXPECT_EQ(got, GetParam().terminal_gets);
}

// The PC timer divides 1193182 Hz by a 16-bit number: 18 Hz would need 66287, which does not fit,
// while 19 Hz needs 62799, which does.
INSTANTIATE_TEST_SUITE_P(frequencies, tone_on_a_terminal,
                         ::testing::Values(tone_case{0, ""}, tone_case{18, ""}, tone_case{19, "\a"},
                                           tone_case{1000, "\a"}, tone_case{65535, "\a"}));

TEST(tone, without_a_terminal_does_nothing_and_does_not_fail) {
  pty_test::detached_run r = pty_test::run_without_terminal([] {
    platform::tone_on(1000);
    platform::wait_ms(10);
    platform::tone_off();
    platform::tone_off();
  });
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
  EXPECT_EQ(r.output, "") << "nothing goes to standard output or standard error";
}

TEST(tone_wait_ms, waits_at_least_the_time_given) {
  for (uint16_t ms : {0, 1, 30, 120}) {
    const auto start = steady_clock::now();
    platform::wait_ms(ms);
    EXPECT_GE(steady_clock::now() - start, milliseconds(ms)) << ms;
  }
}

TEST(tone_wait_ms, signals_do_not_cut_it_short) {
  struct sigaction tick {
  }, old{};
  tick.sa_handler = [](int) {};
  sigemptyset(&tick.sa_mask);
  tick.sa_flags = 0;  // no restart: every tick interrupts the sleep
  ASSERT_EQ(sigaction(SIGALRM, &tick, &old), 0);
  // At a tick every 5 ms, a sleep that was not resumed would end long before the 100 ms are over.
  itimerval every_5ms{{0, 5000}, {0, 5000}}, off{};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every_5ms, nullptr), 0);
  const auto start = steady_clock::now();
  platform::wait_ms(100);
  const auto took = steady_clock::now() - start;
  // The timer stops before the old handler returns, since a late SIGALRM under the default action
  // would end the test program.
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_GE(took, milliseconds(100));
}

}  // namespace
