#pragma once

// The built programs as another user can run them. A checkout may stand in
// a directory that no one else may enter (root's home, the 0700 home
// directories Debian makes, a mktemp -d), and its build tree with it; so a
// test that runs a program as another user runs a copy, laid out as an
// install (bin/dizscrub beside libexec/dizscrub/dos/, where dizscrub finds
// its archivers), in a directory under /tmp that everyone may enter. The
// copies are made once for the test program and go when it ends. Needs the
// paths the build gives every test program (DIZSCRUB_BIN, DIZSCRUB_LIBEXEC).

#include <fcntl.h>
#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

#include "tests/support/files.h"

namespace test_support {

struct copied_programs {
  std::string scrub, extractor, adder;
  std::string failed;  // why the copies could not be made; empty when they were
};

inline const copied_programs& programs_for_others() {
  namespace fs = std::filesystem;
  static const temp_dir dir;
  static const copied_programs copies = [] {
    copied_programs c;
    const std::string dos = dir / "libexec/dizscrub/dos";
    c.scrub = dir / "bin/dizscrub";
    c.extractor = dos + "/pkunzip.exe";
    c.adder = dos + "/pkzip.exe";
    const std::string libexec = DIZSCRUB_LIBEXEC;
    std::error_code ec;
    fs::create_directories(dir / "bin", ec);
    if (!ec) fs::create_directories(dos, ec);
    if (!ec) fs::copy_file(DIZSCRUB_BIN, c.scrub, ec);
    if (!ec) fs::copy_file(libexec + "/dos/pkunzip.exe", c.extractor, ec);
    if (!ec) fs::copy_file(libexec + "/dos/pkzip.exe", c.adder, ec);
    // mkdtemp makes the directory for its owner alone.
    for (const fs::path& d :
         {fs::path(dir.path()), fs::path(dir / "bin"), fs::path(dir / "libexec"),
          fs::path(dir / "libexec/dizscrub"), fs::path(dos)})
      if (!ec) fs::permissions(d, fs::perms(0755), ec);
    if (ec) c.failed = "cannot copy the programs to " + dir.path() + ": " + ec.message();
    return c;
  }();
  return copies;
}

// Why the user cannot run the copies, said for a skipped test; nothing when
// each of them, started by that user, gives its version.
inline std::optional<std::string> others_cannot_run(uid_t user) {
  static std::map<uid_t, std::optional<std::string>> known;
  if (auto it = known.find(user); it != known.end()) return it->second;
  const copied_programs& c = programs_for_others();
  std::optional<std::string>& why = known[user];
  if (!c.failed.empty()) return why = c.failed;
  const std::string* probes[] = {&c.scrub, &c.extractor, &c.adder};
  for (const std::string* program : probes) {
    const pid_t pid = fork();
    if (pid == 0) {
      const int null = open("/dev/null", O_RDWR);
      for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
      if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(124);
      execl(program->c_str(), program->c_str(), "--version", static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return why = "cannot start a probe";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      return why =
                 "user " + std::to_string(user) + " cannot run " + *program + " (status " +
                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                 "; 124: cannot become that user, 127: cannot execute there, as under a noexec "
                 "/tmp)";
  }
  return why;
}

}  // namespace test_support
