/*
 * Builds the message as one string and writes it while SIGPIPE is held, discarding that signal
 * before the hold ends.
 */
#include "driver/error_line.h"

#include <unistd.h>

#include <csignal>
#include <string>

#include "platform/fd.h"
#include "platform/signal_hold.h"

void print_error(std::string_view what) {
  std::string line = "dizscrub: ";
  line += what;
  line += '\n';
  platform::signal_hold hold({SIGPIPE});
  platform::write_all(STDERR_FILENO, line.data(), line.size());
  hold.discard(SIGPIPE);
}
