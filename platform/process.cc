#include "platform/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/caught_signals.h"

extern char** environ;

namespace platform {
namespace {

// The child of vfork, in the parent's memory with every signal held: puts
// the signals the program catches back to their defaults (a handler of the
// parent must not run here), lets the parent's own held signals through
// again, and becomes the program. Leaves the reason in `failed` when it
// could not. The C library's posix_spawn does the same, but asks about
// every one of the 64 signals each time, a system call apiece; a run with
// no handlers on asks about none.
[[noreturn]] void become(const char* path, char* const* argv, const sigset_t& caught,
                         const sigset_t& old_mask, volatile int& failed) {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sigismember(&caught, sig) != 1) continue;
    struct sigaction now {};
    if (::sigaction(sig, nullptr, &now) != 0) continue;
    if (now.sa_handler == SIG_DFL || now.sa_handler == SIG_IGN) continue;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
  }
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  ::execve(path, argv, environ);
  failed = errno != 0 ? errno : ENOEXEC;
  ::_exit(127);
}

}  // namespace

std::optional<int> run_program(const std::string& path, std::span<const std::string_view> words) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 0111) == 0)
    return std::nullopt;

  std::vector<std::string> strings;
  strings.reserve(words.size() + 1);
  strings.emplace_back(path);
  for (std::string_view w : words) strings.emplace_back(w);
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  // Every signal is held from before the child exists until it is the new
  // program, or, in the parent, until the child is gone from its memory.
  sigset_t all, old_mask;
  sigfillset(&all);
  if (::sigprocmask(SIG_SETMASK, &all, &old_mask) != 0) return std::nullopt;
  volatile int failed = 0;
  const sigset_t& caught = caught_signals();  // set up here, not in the child
  const pid_t pid = ::vfork();
  if (pid == 0) become(path.c_str(), argv.data(), caught, old_mask, failed);
  ::sigprocmask(SIG_SETMASK, &old_mask, nullptr);
  if (pid < 0) return std::nullopt;

  int status;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::nullopt;
  }
  if (failed != 0) return std::nullopt;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return std::nullopt;
}

}  // namespace platform
