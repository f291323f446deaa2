#include "scrub_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/exec_scrub.h"

namespace e2e {

run_result run_scrub(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& drive, const std::string& keys) {
  int in[2], out[2];
  if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
  // Standard error goes to an anonymous file, so that nothing has to drain
  // it while standard output is read.
  int err = memfd_create("errors", MFD_CLOEXEC);
  if (err < 0) throw std::runtime_error("memfd_create");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    setsid();  // no controlling terminal: the credits show nowhere
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err, 2);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    if (chdir(dir.c_str()) != 0) _exit(126);
    test_support::exec_scrub(drive, args);
  }
  close(in[0]);
  close(out[1]);
  signal(SIGPIPE, SIG_IGN);
  // The keys fit in the pipe's buffer; the pipe closes after them.
  if (!keys.empty() && write(in[1], keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("write keys");
  close(in[1]);
  run_result r;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status;
  while (waitpid(pid, &status, 0) < 0) {
  }
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  lseek(err, 0, SEEK_SET);
  while ((n = read(err, buf, sizeof buf)) > 0) r.errors.append(buf, static_cast<size_t>(n));
  close(err);
  return r;
}

}  // namespace e2e
