#include "platform/keyboard.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/caught_signals.h"

namespace platform {
namespace {

// The terminal's mode from before the raw read and the raw mode itself,
// reachable from the signal handlers: a signal that ends the run during the
// wait leaves the terminal as it found it, and one that stops the run hands
// the terminal back to the shell in that mode and takes raw mode again when
// the run goes on in the foreground. Ordinary code writes the modes before
// it sets the flags that let a handler use them, with a signal fence in
// between, and clears the flags before it changes the modes again.
termios saved_mode;
termios raw_mode;
volatile sig_atomic_t mode_saved = 0;  // saved_mode is to be restored; the terminal may be raw
volatile sig_atomic_t want_raw = 0;    // the wait is on: raw mode belongs on the terminal

constexpr int fatal_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                 SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};
constexpr int stop_signals[] = {SIGTSTP, SIGTTIN, SIGTTOU};

// Whether the terminal is ours to set: we are in its foreground process
// group, or it has no job control for us (it is not our controlling
// terminal). A run in the background leaves the mode to the shell.
bool own_terminal() {
  pid_t fg = ::tcgetpgrp(STDIN_FILENO);
  return fg < 0 || fg == ::getpgrp();
}

void put_saved_mode() {
  if (!mode_saved || !own_terminal()) return;
  std::atomic_signal_fence(std::memory_order_acquire);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
}

void put_raw_mode() {
  if (!want_raw || !own_terminal()) return;
  std::atomic_signal_fence(std::memory_order_acquire);
  ::tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode);
}

void restore_and_die(int sig) {
  put_saved_mode();
  mode_saved = 0;
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

// Stops the run as the signal's default action would, with the terminal in
// its saved mode while the run is stopped. Where the kernel does not stop
// (a process group without a shell to continue it) the wait goes on raw.
void restore_and_stop(int sig) {
  const int saved_errno = errno;
  put_saved_mode();
  struct sigaction mine, dfl{};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, &mine);
  sigset_t one, old;
  sigemptyset(&one);
  sigaddset(&one, sig);
  ::raise(sig);                            // pending while this handler runs
  ::sigprocmask(SIG_UNBLOCK, &one, &old);  // delivered here: stopped until SIGCONT
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  ::sigaction(sig, &mine, nullptr);
  put_raw_mode();
  errno = saved_errno;
}

// Continued by the shell, also after a SIGSTOP, which can't be caught.
void retake_raw(int) {
  const int saved_errno = errno;
  put_raw_mode();
  errno = saved_errno;
}

// Puts a handler on a signal, unless the user has chosen to ignore it.
void handle(int sig, void (*handler)(int), int flags) {
  struct sigaction old {};
  if (::sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = flags;
  catch_signal(sig, sa);
}

// Puts the handlers on every catchable signal whose default ends or stops
// the process, and on SIGCONT.
void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int sig : fatal_signals) handle(sig, restore_and_die, SA_RESETHAND);
  for (int sig : stop_signals) handle(sig, restore_and_stop, SA_RESTART);
  handle(SIGCONT, retake_raw, SA_RESTART);
}

// The key wait reads every byte as a key but two: the terminal's QUIT
// character (Ctrl-\) stands for the break request and ends the program by
// the default action of SIGQUIT, and its SUSP character (Ctrl-Z) stops it as
// job control does; the terminal itself sends those signals, to the whole
// foreground job, as it does outside the wait. Its INTR character is read as
// a key, and so is Ctrl-C when the terminal has it as QUIT or SUSP. A
// terminal set to send no signals (stty -isig) sends none in the wait either,
// and one that is not the program's controlling terminal sends none: its
// signals would go to another session's job.
void keep_quit_and_susp(termios& mode) {
  constexpr cc_t ctrl_c = 0x03;
  if (::tcgetpgrp(STDIN_FILENO) < 0) mode.c_lflag &= ~ISIG;
  mode.c_cc[VINTR] = _POSIX_VDISABLE;
  for (int c : {VQUIT, VSUSP}) {
    if (mode.c_cc[c] == ctrl_c) mode.c_cc[c] = _POSIX_VDISABLE;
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
    mode.c_lflag &= ~(ICANON | ECHO | ECHONL | IEXTEN);
    mode.c_iflag &= ~(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    keep_quit_and_susp(mode);
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    raw_mode = mode;
    std::atomic_signal_fence(std::memory_order_release);
    mode_saved = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw_mode) != 0) {
      mode_saved = 0;
      return;
    }
    want_raw = 1;
    active_ = true;
  }
  ~raw_terminal() {
    if (!active_) return;
    want_raw = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (mode_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_mode);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mode_saved = 0;
  }
  raw_terminal(const raw_terminal&) = delete;
  raw_terminal& operator=(const raw_terminal&) = delete;

 private:
  bool active_ = false;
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
