#pragma once

#include <signal.h>

#include <initializer_list>

namespace platform {

// Holds back the given signals for as long as the object lives and restores the
// signal mask when it goes, so a signal that arrived meanwhile is delivered then.
// It keeps the speaker and the terminal mode from being left behind by a break
// key, and lets a write that raises SIGPIPE or SIGXFSZ fail quietly instead.
class signal_hold {
 public:
  explicit signal_hold(std::initializer_list<int> signals);
  ~signal_hold();
  signal_hold(const signal_hold&) = delete;
  signal_hold& operator=(const signal_hold&) = delete;

  // Drops an instance of sig that became pending while held, so that it is not
  // delivered when the hold ends.
  void discard(int sig);

 private:
  sigset_t held_;
  sigset_t old_;
  bool active_ = false;
};

}  // namespace platform
