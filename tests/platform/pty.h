#pragma once

// A pseudo-terminal for one test: the test holds the master side and reads
// what was written to the terminal; a child can take the slave side as its
// controlling terminal.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

namespace pty_test {

class pty {
 public:
  // The terminal has cols by rows, does not echo and passes output on as it
  // is, so that what the master reads is exactly what was written to it.
  explicit pty(int cols = 80, int rows = 25) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
      throw std::runtime_error("posix_openpt");
    slave_path_ = ptsname(master_);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
    slave_ = open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode;
    if (slave_ < 0 || tcgetattr(slave_, &mode) != 0) throw std::runtime_error("slave");
    mode.c_lflag &= ~(ECHO | ECHONL);
    mode.c_oflag &= ~OPOST;
    tcsetattr(slave_, TCSANOW, &mode);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~pty() {
    if (slave_ >= 0) close(slave_);
    close(master_);
  }
  pty(const pty&) = delete;
  pty& operator=(const pty&) = delete;

  int master() const { return master_; }
  const std::string& slave_path() const { return slave_path_; }

  // Types keys on the terminal's keyboard and returns once the terminal has
  // taken them in, which it shows by echoing them for the while.
  void type(const std::string& keys) {
    termios mode;
    if (slave_ < 0 || tcgetattr(slave_, &mode) != 0) throw std::runtime_error("type");
    termios echoing = mode;
    echoing.c_lflag |= ECHO;
    tcsetattr(slave_, TCSANOW, &echoing);
    if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
      throw std::runtime_error("type");
    std::string echoed;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (echoed.size() < keys.size() && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, 20);
      drain(echoed);
    }
    tcsetattr(slave_, TCSANOW, &mode);
  }

  // Forks a child that leads a session of its own with this terminal as its
  // controlling terminal and standard handles (standard output and standard
  // error to out_fd when given), runs body and ends with its result.
  pid_t start(const std::function<int()>& body, int out_fd = -1) {
    fflush(nullptr);  // the child's exit must not write the test's own output again
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
      setsid();
      int tty = open(slave_path_.c_str(), O_RDWR);
      if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(120);
      int out = out_fd >= 0 ? out_fd : tty;
      if (dup2(tty, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(121);
      close(tty);
      close(slave_);
      _exit(body());
    }
    return pid;
  }

  // What the terminal received until the child ended; its exit status goes
  // to status, -1 when it had not ended by the timeout and was killed.
  std::string read_until_exit(pid_t pid, int& status,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    if (slave_ >= 0) close(slave_);
    slave_ = -1;
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    status = -1;
    // The master reads EIO once the child's last handle on the terminal is
    // gone and all it wrote has been read.
    bool closed = false;
    while (!closed && std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      poll(&p, 1, 20);
      closed = !drain(out);
    }
    int st = 0;
    if (!closed) kill(pid, SIGKILL);
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (closed) status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return out;
  }

  // Reads what has come in so far; false once the other side is closed.
  bool drain(std::string& out) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) {
        out.append(buf, static_cast<size_t>(n));
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
      return false;
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_path_;
};

// What a run without a controlling terminal left: its wait status and all
// it wrote to standard output and standard error.
struct detached_run {
  int status = -1;
  std::string output;
};

// Runs body in a child that has no controlling terminal, its standard output
// and standard error on one pipe; an alarm ends a child that hangs.
inline detached_run run_without_terminal(const std::function<void()>& body) {
  detached_run r;
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();
    dup2(out[1], 1);
    dup2(out[1], 2);
    close(out[0]);
    close(out[1]);
    alarm(10);
    body();
    _exit(0);
  }
  close(out[1]);
  char buf[256];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  waitpid(pid, &r.status, 0);
  return r;
}

// A stand-in for an interactive shell with job control. The shell leads a
// session of its own with the pseudo-terminal as its controlling terminal
// and runs body as a job: a process group of its own, in the terminal's
// foreground, with the terminal as its standard handles (standard output
// and standard error to out_fd when given). When the job stops, the shell
// takes the terminal back, as a shell does before it prompts, and reports
// it; the test then continues the job in the foreground (fg) or the
// background (bg). The job is not the leader of an orphaned process group,
// so stop signals stop it as they do under a real shell.
class job_shell {
 public:
  struct event {
    char kind = '?';  // 'S' stopped, 'X' ended, '?' nothing in time
    int value = 0;    // the stop signal, or the exit status (128 + signal when killed)
  };

  job_shell(pty& terminal, const std::function<int()>& body, int out_fd = -1) {
    int reports[2], commands[2];
    if (pipe(reports) != 0 || pipe(commands) != 0) throw std::runtime_error("pipe");
    const std::string tty_path = terminal.slave_path();
    fflush(nullptr);
    shell_ = fork();
    if (shell_ < 0) throw std::runtime_error("fork");
    if (shell_ == 0) {
      close(reports[0]);
      close(commands[1]);
      run_shell(tty_path, body, out_fd, reports[1], commands[0]);
    }
    close(reports[1]);
    close(commands[0]);
    reports_ = reports[0];
    commands_ = commands[1];
    event started = next();
    if (started.kind != 'P') throw std::runtime_error("job did not start");
    job_ = started.value;
  }
  ~job_shell() {
    if (job_ > 0) kill(-job_, SIGKILL);
    kill(shell_, SIGKILL);
    while (waitpid(shell_, nullptr, 0) < 0 && errno == EINTR) {
    }
    close(reports_);
    close(commands_);
  }
  job_shell(const job_shell&) = delete;
  job_shell& operator=(const job_shell&) = delete;

  pid_t job() const { return job_; }

  // The next thing that happened to the job.
  event next(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    event e;
    pollfd p{reports_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) == 1 &&
        read(reports_, &e, sizeof e) != static_cast<ssize_t>(sizeof e))
      e.kind = '?';
    return e;
  }
  void foreground() { command('f'); }
  void background() { command('b'); }

 private:
  void command(char c) {
    if (write(commands_, &c, 1) != 1) throw std::runtime_error("command");
  }

  [[noreturn]] static void run_shell(const std::string& tty_path, const std::function<int()>& body,
                                     int out_fd, int reports, int commands) {
    auto report = [reports](char kind, int value) {
      event e{kind, value};
      if (write(reports, &e, sizeof e) != static_cast<ssize_t>(sizeof e)) _exit(122);
    };
    setsid();
    int tty = open(tty_path.c_str(), O_RDWR);
    if (tty < 0 || ioctl(tty, TIOCSCTTY, 0) != 0) _exit(120);
    // A shell hands the terminal to and fro from the background.
    signal(SIGTTOU, SIG_IGN);
    int go[2];
    if (pipe(go) != 0) _exit(121);
    pid_t job = fork();
    if (job < 0) _exit(121);
    if (job == 0) {
      setpgid(0, 0);
      char c;
      close(go[1]);
      if (read(go[0], &c, 1) != 1) _exit(123);
      close(go[0]);
      signal(SIGTTOU, SIG_DFL);
      int out = out_fd >= 0 ? out_fd : tty;
      if (dup2(tty, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(121);
      close(tty);
      close(reports);
      close(commands);
      _exit(body());
    }
    setpgid(job, job);
    tcsetpgrp(tty, job);
    close(go[0]);
    if (write(go[1], "g", 1) != 1) _exit(121);
    close(go[1]);
    report('P', job);
    for (;;) {
      int st = 0;
      if (waitpid(job, &st, WUNTRACED) < 0) {
        if (errno == EINTR) continue;
        _exit(124);
      }
      tcsetpgrp(tty, getpgrp());
      if (!WIFSTOPPED(st)) {
        report('X', WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st));
        _exit(0);
      }
      report('S', WSTOPSIG(st));
      char c;
      if (read(commands, &c, 1) != 1) _exit(0);
      if (c == 'f') tcsetpgrp(tty, job);
      kill(-job, SIGCONT);
    }
  }

  pid_t shell_ = -1;
  pid_t job_ = -1;
  int reports_ = -1;
  int commands_ = -1;
};

}  // namespace pty_test
