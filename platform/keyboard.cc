#include "platform/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

// The terminal's mode from before the raw read, reachable from the signal
// handlers so that a signal that ends the run during the wait leaves the
// terminal as it found it.
termios saved_mode;
volatile sig_atomic_t raw_active = 0;

constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

void restore_and_die(int sig) {
  if (raw_active) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    raw_active = 0;
  }
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Puts the handler on every catchable signal whose default ends the process,
// leaving alone those the user has chosen to ignore.
void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : fatal_signals) {
    struct sigaction old {};
    if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = restore_and_die;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND;
    ::sigaction(sig, &sa, nullptr);
  }
}

// Raw mode for the length of one read; restored without flushing input, so
// bytes that arrived meanwhile stay pending.
class raw_terminal {
 public:
  raw_terminal() {
    termios mode;
    if (::tcgetattr(STDIN_FILENO, &mode) != 0) return;
    install_handlers();
    saved_mode = mode;
    mode.c_lflag &= ~(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    mode.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    raw_active = 1;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &mode) != 0) raw_active = 0;
  }
  ~raw_terminal() {
    if (raw_active) {
      ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
      raw_active = 0;
    }
  }
  raw_terminal(const raw_terminal&) = delete;
  raw_terminal& operator=(const raw_terminal&) = delete;
};

}  // namespace

int read_key() {
  raw_terminal raw;
  unsigned char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      // Standard input was left non-blocking by whoever started us: wait
      // for the key instead of taking its absence for the end of input.
      pollfd p{STDIN_FILENO, POLLIN, 0};
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return -1;
  }
}

}  // namespace platform
