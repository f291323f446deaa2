#pragma once

#include <signal.h>

namespace platform {

// Puts the handler on the signal, as sigaction does, and notes the signal
// as one the program catches. Every handler of the program goes on this
// way: a program that run_program starts shares the program's memory until
// it is running, and puts these signals, and only these, back to their
// default actions first, so that none of the program's handlers can run in
// it. Returns whether sigaction did.
bool catch_signal(int sig, const struct sigaction& action);

// The signals that catch_signal has put a handler on, whether or not the
// handler is still there.
const sigset_t& caught_signals();

}  // namespace platform
