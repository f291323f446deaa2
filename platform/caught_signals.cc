#include "platform/caught_signals.h"

namespace platform {
namespace {

// What a started program must clear before it becomes the new program:
// the one set shared by everything that starts one.
sigset_t& caught() {
  static sigset_t set = [] {
    sigset_t empty;
    sigemptyset(&empty);
    return empty;
  }();
  return set;
}

}  // namespace

bool catch_signal(int sig, const struct sigaction& action) {
  // Noted first: from the moment the handler is on, a child must clear it.
  sigaddset(&caught(), sig);
  return ::sigaction(sig, &action, nullptr) == 0;
}

const sigset_t& caught_signals() { return caught(); }

}  // namespace platform
