#pragma once

// Runs a shell script as the program of a tmux pane of a fixed size, on a
// tmux server of its own, and reads back what the pane shows, cell by cell
// with its colours, to set beside a text_screen given the same writes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/cp437.h"
#include "platform/text_screen.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"

extern char** environ;

namespace tmux_test {

struct command_result {
  int status = -1;  // exit status, 128 + signal, or -1 when it had to be killed
  std::string out;
  std::string err;
};

// Runs argv (looked up on PATH) with standard input from /dev/null and env
// (NAME=value) added to the environment, outside any tmux the tests run in.
inline command_result run_command(const std::vector<std::string>& argv,
                                  const std::vector<std::string>& env,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    std::string name = v.substr(0, v.find('='));
    bool replaced = name == "TMUX" || name == "TMUX_PANE";
    for (const std::string& add : env) replaced = replaced || add.substr(0, add.find('=')) == name;
    if (!replaced) vars.push_back(v);
  }
  vars.insert(vars.end(), env.begin(), env.end());

  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(126);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& v : vars) envp.push_back(const_cast<char*>(v.c_str()));
    envp.push_back(nullptr);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  command_result r;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool killed = false;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      killed = true;
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !fds[i].revents) continue;
      char buf[4096];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  for (pollfd& p : fds)
    if (p.fd >= 0) close(p.fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!killed) r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

// One cell as the pane shows it: its glyph in UTF-8 and its colours as SGR
// numbers (39 and 49 the terminal's defaults).
struct shown_cell {
  std::string ch = " ";
  int fg = 39;
  int bg = 49;
  bool blink = false;
};

using pane_image = std::vector<std::vector<shown_cell>>;

// Reads capture-pane -p -e output: lines of text with SGR sequences, the
// attributes running on from line to line.
inline pane_image parse_capture(const std::string& text, int cols, int rows) {
  pane_image image(static_cast<size_t>(rows), std::vector<shown_cell>(static_cast<size_t>(cols)));
  shown_cell pen;
  int x = 0, y = 0;
  for (size_t i = 0; i < text.size() && y < rows;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++y;
      x = 0;
      ++i;
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end =
          text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
      if (end == std::string::npos) break;
      if (text[end] == 'm') {
        std::vector<int> p;
        std::stringstream params(text.substr(i + 2, end - i - 2));
        for (std::string n; std::getline(params, n, ';');)
          p.push_back(n.empty() ? 0 : std::stoi(n));
        if (p.empty()) p.push_back(0);
        for (size_t k = 0; k < p.size(); ++k) {
          int v = p[k];
          if (v == 0) {
            pen = shown_cell{};
          } else if (v == 5) {
            pen.blink = true;
          } else if (v == 25) {
            pen.blink = false;
          } else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || v == 39) {
            pen.fg = v;
          } else if ((v >= 40 && v <= 47) || (v >= 100 && v <= 107) || v == 49) {
            pen.bg = v;
          } else if ((v == 38 || v == 48) && k + 2 < p.size() && p[k + 1] == 5) {
            // 256 colours, as 1000 + index
            (v == 38 ? pen.fg : pen.bg) = 1000 + p[k + 2];
            k += 2;
          } else if ((v == 38 || v == 48) && k + 4 < p.size() && p[k + 1] == 2) {
            (v == 38 ? pen.fg : pen.bg) = 2000;
            k += 4;
          }
        }
      }
      i = end + 1;
    } else {
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      if (x < cols) {
        shown_cell cell = pen;
        cell.ch = text.substr(i, len);
        image[static_cast<size_t>(y)][static_cast<size_t>(x)] = cell;
      }
      ++x;
      i += len;
    }
  }
  return image;
}

// A row's text with its attributes marked where they change, as
// [fg/bg] or [fg/bg/blink]; blanks take no mark of their own, so that blank
// cells of any colour compare equal. Trailing blanks are left out.
inline std::string marked_row(const std::vector<shown_cell>& row) {
  size_t end = row.size();
  while (end > 0 && row[end - 1].ch == " ") --end;
  std::string s;
  std::string mark;
  for (size_t x = 0; x < end; ++x) {
    const shown_cell& c = row[x];
    if (c.ch != " ") {
      std::string m =
          "[" + std::to_string(c.fg) + "/" + std::to_string(c.bg) + (c.blink ? "/blink" : "") + "]";
      if (m != mark) s += m;
      mark = m;
    }
    s += c.ch;
  }
  return s;
}

inline std::string row_text(const std::vector<shown_cell>& row) {
  std::string s;
  for (const shown_cell& c : row) s += c.ch;
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

inline std::string utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
  return s;
}

// The ANSI colour that shows a PC colour: PC order is black, blue, green,
// cyan, red, magenta, brown, light grey, then the bright eight.
inline int ansi_of_pc(int pc) {
  static const int ansi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return ansi[pc & 7] + (pc & 8 ? 60 : 0);
}

// What a terminal should show for the model's screen: 07h, the attribute a
// program starts with, stands for the terminal's own colours, so a model
// compared with a pane must not use light grey on black otherwise.
inline pane_image image_of(const platform::text_screen& model) {
  pane_image image(static_cast<size_t>(model.rows()),
                   std::vector<shown_cell>(static_cast<size_t>(model.cols())));
  for (int y = 0; y < model.rows(); ++y) {
    for (int x = 0; x < model.cols(); ++x) {
      const platform::screen_cell& m = model.at(x, y);
      shown_cell& c = image[static_cast<size_t>(y)][static_cast<size_t>(x)];
      c.ch = utf8(m.ch == 0 ? U' ' : platform::cp437_glyph(m.ch));
      const int fg = m.attr & 0x0F, bg = (m.attr >> 4) & 0x07;
      c.fg = fg == 7 ? 39 : 30 + ansi_of_pc(fg);
      c.bg = bg == 0 ? 49 : 40 + ansi_of_pc(bg);
      c.blink = m.attr & 0x80;
    }
  }
  return image;
}

// A tmux server of its own with one pane of cols by rows that runs script
// with sh in dir. The pane is window 1 and not the current window, so that a
// bell in it is flagged.
class tmux_pane {
 public:
  tmux_pane(const test_support::temp_dir& dir, int cols, int rows, const std::string& script,
            std::vector<std::string> env = {})
      : dir_(dir), cols_(cols), rows_(rows), env_(std::move(env)) {
    static std::atomic<int> count{0};
    socket_ = "dizscrub-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    env_.push_back("TMUX_TMPDIR=" + dir_.path());
    env_.push_back("LANG=C.UTF-8");
    env_.push_back("LC_ALL=C.UTF-8");
    env_.push_back("TERM=xterm-256color");
    test_support::write_file(dir_ / "tmux.conf", "set -g status off\nset -g history-limit 100\n");
    // The title set after the script tells that the pane has taken all the
    // script wrote, and with which status it ended; it changes no cell.
    test_support::write_file(dir_ / "pane.sh",
                             script + "\nprintf '\\033]2;rc=%d\\033\\\\' $?\nexec sleep 600\n");
    command_result r = tmux({"-f",
                             dir_ / "tmux.conf",
                             "new-session",
                             "-d",
                             "-s",
                             "t",
                             "-x",
                             std::to_string(cols),
                             "-y",
                             std::to_string(rows),
                             "-c",
                             dir_.path(),
                             "sleep 600",
                             ";",
                             "new-window",
                             "-d",
                             "-t",
                             "t:1",
                             "-c",
                             dir_.path(),
                             "sh " + test_support::shell_quote(dir_ / "pane.sh")});
    started_ = r.status == 0;
    if (!started_) ADD_FAILURE() << "tmux did not start: " << r.err;
  }
  ~tmux_pane() { tmux({"kill-server"}); }
  tmux_pane(const tmux_pane&) = delete;
  tmux_pane& operator=(const tmux_pane&) = delete;

  // Waits until the script has ended and the pane has taken all it wrote;
  // returns the script's exit status, or -1 when that did not come in time.
  int wait_done(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (!started_) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
      std::string title = display("#{pane_title}");
      if (title.rfind("rc=", 0) == 0) return std::stoi(title.substr(3));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    ADD_FAILURE() << "the pane's script did not finish; the pane shows:\n" << raw_capture();
    return -1;
  }

  std::string raw_capture() { return tmux({"capture-pane", "-p", "-e", "-t", "t:1"}).out; }
  pane_image capture() { return parse_capture(raw_capture(), cols_, rows_); }

  std::pair<int, int> cursor() {
    std::string xy = display("#{cursor_x} #{cursor_y}");
    std::istringstream in(xy);
    int x = -1, y = -1;
    in >> x >> y;
    return {x, y};
  }

  bool rang_bell() { return display("#{window_bell_flag}") == "1"; }

  // Types into the pane as a user at its keyboard would: each key as tmux's
  // send-keys names it, such as "k", "C-z" or "C-\\".
  bool send_keys(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"send-keys", "-t", "t:1"};
    args.insert(args.end(), keys.begin(), keys.end());
    return tmux(args).status == 0;
  }

  // The pane's terminal device, such as /dev/pts/3.
  std::string tty() { return display("#{pane_tty}"); }

  std::pair<int, int> size() {
    std::istringstream in(display("#{pane_width} #{pane_height}"));
    int w = -1, h = -1;
    in >> w >> h;
    return {w, h};
  }

 private:
  command_result tmux(std::vector<std::string> args) {
    args.insert(args.begin(), {"tmux", "-u", "-L", socket_});
    return run_command(args, env_);
  }
  std::string display(const std::string& format) {
    std::string out = tmux({"display-message", "-p", "-t", "t:1", format}).out;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }

  const test_support::temp_dir& dir_;
  int cols_;
  int rows_;
  std::vector<std::string> env_;
  std::string socket_;
  bool started_ = false;
};

// Expects the pane to show the model's cells, glyphs and colours (blanks of
// any colour alike), and its cursor where the model's is.
inline void expect_pane_shows(tmux_pane& pane, const platform::text_screen& model) {
  const pane_image shown = pane.capture();
  const pane_image wanted = image_of(model);
  for (int y = 0; y < model.rows(); ++y) {
    EXPECT_EQ(marked_row(shown[static_cast<size_t>(y)]), marked_row(wanted[static_cast<size_t>(y)]))
        << "row " << y;
  }
  EXPECT_EQ(pane.cursor(), std::make_pair(model.x(), model.y())) << "cursor (column, row)";
}

}  // namespace tmux_test
