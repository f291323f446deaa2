#include "platform/tty_screen.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <utility>

#include "platform/cp437.h"
#include "platform/fd.h"
#include "platform/signal_hold.h"

namespace platform {

namespace {

constexpr int default_cols = 80;
constexpr int default_rows = 25;

// How long a terminal may take to report its cursor before it counts as one
// that never does.
constexpr int report_timeout_ms = 500;

// The foreground of the ANSI colours for the PC colours 0 to 15.
constexpr int sgr_foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

long now_ms() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

// Finds a cursor position report, ESC [ row ; col R, in what the terminal
// sent; on success the report is cut out of input, leaving what was typed.
bool take_report(std::string& input, int& row, int& col) {
  for (size_t start = input.find('\033'); start != std::string::npos;
       start = input.find('\033', start + 1)) {
    size_t i = start + 1;
    if (i >= input.size() || input[i] != '[') continue;
    int numbers[2] = {0, 0};
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      size_t digits = 0;
      while (++i < input.size() && std::isdigit(static_cast<unsigned char>(input[i]))) {
        numbers[k] = std::min(numbers[k] * 10 + (input[i] - '0'), 100000);
        ++digits;
      }
      ok = digits > 0 && i < input.size() && input[i] == (k == 0 ? ';' : 'R');
    }
    if (!ok) continue;
    row = numbers[0];
    col = numbers[1];
    input.erase(start, i + 1 - start);
    return true;
  }
  return false;
}

}  // namespace

tty_screen::tty_screen(std::string path, bool utf8) : path_(std::move(path)), utf8_(utf8) {}

void tty_screen::set_colour(int colour) {
  shadow_.set_colour(colour);
  colour_set_ = true;
}

void tty_screen::fit(int cols, int rows) {
  if (cols == shadow_.cols() && rows == shadow_.rows()) return;
  text_screen resized(cols, rows);
  resized.set_attr(shadow_.attr());
  resized.move_to(shadow_.x(), shadow_.y());
  shadow_ = std::move(resized);
}

// Asks the terminal where its cursor is. The keyboard is read in the
// meantime, so this is done only when the program is in the foreground and
// no keys are waiting: typeahead stays for whoever reads the keyboard next.
bool tty_screen::ask_cursor(int fd, position& at) {
  if (!answers_ || ::tcgetpgrp(fd) != ::getpgrp()) return false;
  termios saved;
  if (::tcgetattr(fd, &saved) != 0) return false;
  signal_hold keys{SIGINT, SIGQUIT, SIGTSTP, SIGTERM, SIGHUP};
  termios quiet = saved;
  quiet.c_lflag &= ~(ICANON | ECHO);
  quiet.c_cc[VMIN] = 0;
  quiet.c_cc[VTIME] = 0;
  if (::tcsetattr(fd, TCSANOW, &quiet) != 0) return false;

  std::string input;
  bool found = false;
  int row = 0, col = 0;
  int waiting = 0;
  if (::ioctl(fd, FIONREAD, &waiting) == 0 && waiting == 0) {
    write_all(fd, "\033[6n", 4);
    const long deadline = now_ms() + report_timeout_ms;
    while (!found) {
      const long left = deadline - now_ms();
      if (left <= 0) {
        answers_ = false;
        break;
      }
      pollfd p{fd, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0 || !(p.revents & POLLIN)) {
        if (ready == 0) answers_ = false;
        break;
      }
      char buf[64];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      input.append(buf, static_cast<size_t>(n));
      found = take_report(input, row, col);
    }
  }
  ::tcsetattr(fd, TCSANOW, &saved);
  // Keys typed while the report was awaited go back to the keyboard, where
  // the system allows it.
  for (char c : input) {
    if (::ioctl(fd, TIOCSTI, &c) != 0) break;
  }
  if (!found) return false;
  at = position{col - 1, row - 1};
  return true;
}

void tty_screen::write(const char* text) {
  unique_fd tty(::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!tty) return;

  winsize ws{};
  if (::ioctl(tty.get(), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    fit(ws.ws_col, ws.ws_row);
  } else {
    fit(default_cols, default_rows);
  }
  if (!placed_) shadow_.move_to(0, shadow_.rows() - 1);
  placed_ = true;

  out_.clear();
  position at;
  if (ask_cursor(tty.get(), at)) {
    shadow_.move_to(at.x, at.y);
    // A terminal that has just filled the last column waits to wrap until
    // the next character; placing the cursor on that column again ends the
    // wait, so the cursor stands where the screen says.
    if (shadow_.x() == shadow_.cols() - 1) out_ += "\033[" + std::to_string(shadow_.cols()) + "G";
  }

  shadow_.write(text, this);

  if (fg_ >= 0 && blink_) {
    out_ += "\033[39;25m";
  } else if (fg_ >= 0) {
    out_ += "\033[39m";
  } else if (blink_) {
    out_ += "\033[25m";
  }
  fg_ = -1;
  blink_ = false;
  write_all(tty.get(), out_.data(), out_.size());
}

void tty_screen::put(unsigned char ch, unsigned char attr) {
  const int fg = colour_set_ ? attr & 0x0F : -1;
  const bool blink = colour_set_ && (attr & 0x80);
  if (fg != fg_ || blink != blink_) {
    std::string params;
    if (blink != blink_) params = blink ? "5" : "25";
    if (fg != fg_) {
      if (!params.empty()) params += ';';
      params += std::to_string(fg < 0 ? 39 : sgr_foreground[fg]);
    }
    out_ += "\033[" + params + "m";
    fg_ = fg;
    blink_ = blink;
  }
  if (ch >= 0x20 && ch < 0x7F) {
    out_ += static_cast<char>(ch);
  } else if (utf8_) {
    append_utf8(out_, cp437_glyph(ch));
  } else {
    // A terminal of another character set gets a stand-in that still takes
    // one cell.
    out_ += '?';
  }
}

void tty_screen::back() { out_ += '\b'; }

void tty_screen::carriage_return() { out_ += '\r'; }

// Index: one row down in the same column, scrolling on the bottom row; a
// plain line feed might also return the carriage, as the terminal is set.
void tty_screen::line_feed() { out_ += "\033D"; }

void tty_screen::bell() { out_ += '\a'; }

bool locale_is_utf8() {
  const char* name = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = ::getenv(var);
    if (value && *value) {
      name = value;
      break;
    }
  }
  if (!name) return false;
  std::string lower;
  for (const char* p = name; *p; ++p)
    lower += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

}  // namespace platform
