#include "platform/signal_hold.h"

#include <errno.h>
#include <time.h>

namespace platform {

signal_hold::signal_hold(std::initializer_list<int> signals) {
  sigemptyset(&held_);
  for (int sig : signals) sigaddset(&held_, sig);
  active_ = ::pthread_sigmask(SIG_BLOCK, &held_, &old_) == 0;
}

signal_hold::~signal_hold() {
  if (active_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void signal_hold::discard(int sig) {
  // A signal that was already held back by the caller is not ours to drop.
  if (!active_ || sigismember(&held_, sig) != 1 || sigismember(&old_, sig) == 1) return;
  sigset_t pending;
  if (::sigpending(&pending) != 0 || sigismember(&pending, sig) != 1) return;
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  const timespec now{0, 0};
  while (::sigtimedwait(&one, nullptr, &now) < 0 && errno == EINTR) {
  }
}

}  // namespace platform
