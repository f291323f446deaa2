/*
 * Writes text to standard error with SIGPIPE held, discarding the signal before the hold ends so
 * that it cannot end the run.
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
  write_error_text(line);
}

void write_error_text(std::string_view text) {
  platform::signal_hold hold({SIGPIPE});
  platform::write_all(STDERR_FILENO, text.data(), text.size());
  hold.discard(SIGPIPE);
}
