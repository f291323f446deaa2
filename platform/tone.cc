#include "platform/tone.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/kd.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <optional>

#include "platform/fd.h"
#include "platform/signal_hold.h"

namespace platform {

namespace {

// The input clock of the PC's interval timer, from which the speaker's
// square wave is divided.
constexpr uint32_t timer_hz = 1193181;

// Character devices with this major number and a minor of 1 to 63 are the
// Linux virtual consoles (tty1 to tty63).
constexpr unsigned vt_major = 4;
constexpr unsigned last_vt_minor = 63;

bool is_virtual_console(int fd) {
  struct stat st;
  return ::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) == vt_major &&
         minor(st.st_rdev) >= 1 && minor(st.st_rdev) <= last_vt_minor;
}

bool sound(int fd, uint32_t divisor) {
  return ::ioctl(fd, KIOCSOUND, static_cast<unsigned long>(divisor)) == 0;
}

// The speaker while it sounds: the console it was started through, and the
// break and stop keys held back so the tone cannot outlive the program.
struct speaker {
  unique_fd console;
  std::optional<signal_hold> keys;
};

speaker& the_speaker() {
  static speaker s;
  return s;
}

void write_bell(int fd) {
  const char bel = '\a';
  while (::write(fd, &bel, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace

void tone_on(uint16_t frequency) {
  if (frequency <= 18) return;
  const uint32_t divisor = timer_hz / frequency;

  speaker& s = the_speaker();
  if (s.console) {
    sound(s.console.get(), divisor);
    return;
  }

  unique_fd tty(::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC));
  if (!tty) return;
  s.keys.emplace(std::initializer_list<int>{SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP});
  if (sound(tty.get(), divisor)) {
    s.console = std::move(tty);
    return;
  }
  // On a virtual console that refuses the request through the terminal, the
  // system console may still take it.
  if (is_virtual_console(tty.get())) {
    unique_fd console(::open("/dev/console", O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (console && sound(console.get(), divisor)) {
      s.console = std::move(console);
      return;
    }
  }
  s.keys.reset();
  write_bell(tty.get());
}

void tone_off() {
  speaker& s = the_speaker();
  if (!s.console) return;
  sound(s.console.get(), 0);
  s.console.reset();
  s.keys.reset();
}

void wait_ms(uint16_t ms) {
  timespec deadline;
  if (::clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) return;
  deadline.tv_sec += ms / 1000;
  deadline.tv_nsec += static_cast<long>(ms % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace platform
