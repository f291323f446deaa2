#include "platform/process.h"

#include <fcntl.h>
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
[[noreturn]] void become(const char* path, char* const* argv, char* const* envp,
                         const child_setup& setup, const sigset_t& caught, const sigset_t& old_mask,
                         volatile int& failed) {
  // Only the child's descriptor table changes; vfork gives it its own.
  const int targets[] = {setup.standard_output, setup.standard_error};
  for (int i = 0; i < 2; ++i) {
    if (targets[i] < 0) continue;
    const int to = STDOUT_FILENO + i;
    // dup2 onto itself would keep close-on-exec; a descriptor already in
    // place needs its flag cleared instead.
    const int ok = targets[i] == to ? ::fcntl(to, F_SETFD, 0) : ::dup2(targets[i], to);
    if (ok < 0) {
      failed = errno != 0 ? errno : EBADF;
      ::_exit(127);
    }
  }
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
  ::execve(path, argv, envp);
  failed = errno != 0 ? errno : ENOEXEC;
  ::_exit(127);
}

// The parent's environment less the names that `added` sets, then `added`.
std::vector<char*> environment_with(std::span<const std::string> added) {
  std::vector<char*> envp;
  const auto name_of = [](std::string_view s) { return s.substr(0, s.find('=')); };
  for (char** e = environ; e && *e; ++e) {
    const std::string_view here = name_of(*e);
    bool replaced = false;
    for (const std::string& a : added) replaced = replaced || name_of(a) == here;
    if (!replaced) envp.push_back(*e);
  }
  for (const std::string& a : added) envp.push_back(const_cast<char*>(a.c_str()));
  envp.push_back(nullptr);
  return envp;
}

}  // namespace

std::optional<int> run_program(const std::string& path, std::span<const std::string_view> words,
                               const child_setup& setup) {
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
  std::vector<char*> envp = environment_with(setup.added_environment);

  // Every signal is held from before the child exists until it is the new
  // program, or, in the parent, until the child is gone from its memory.
  sigset_t all, old_mask;
  sigfillset(&all);
  if (::sigprocmask(SIG_SETMASK, &all, &old_mask) != 0) return std::nullopt;
  volatile int failed = 0;
  const sigset_t& caught = caught_signals();  // set up here, not in the child
  const pid_t pid = ::vfork();
  if (pid == 0) become(path.c_str(), argv.data(), envp.data(), setup, caught, old_mask, failed);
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
