/*
 * Settles which host directory stands for the drive's root, maps MS-DOS paths onto it, and tests
 * whether a host file can be run. The root passes between these steps as a plain string, and
 * nothing is cached.
 */
#include "driver/drive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/error_text.h"

namespace {

// The absolute path of the running program, as the kernel gives it.
std::optional<std::string> program_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  // readlink cuts a long path without an error, so a full buffer counts as a path that may be cut
  // short.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::optional<std::string> drive_root_from(const char* setting,
                                           const std::optional<std::string>& program) {
  if (setting && *setting) return setting;
  if (!program || program->empty() || program->front() != '/') return std::nullopt;
  std::size_t slash = program->rfind('/');
  // "/usr/bin/dizscrub" gives "/usr/bin"; for a program directly under the root the part before
  // the slash is empty, so "/" is put in.
  std::string dir = slash == 0 ? "/" : program->substr(0, slash);
  return dir + "/../libexec/dizscrub";
}

std::optional<std::string> drive_root() {
  const char* setting = std::getenv("DIZSCRUB_DRIVE");
  return drive_root_from(setting, setting && *setting ? std::nullopt : program_path());
}

std::string on_drive(const std::string& root, std::string_view dos_path) {
  std::string path = root;
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (char c : dos_path) path += c == '\\' ? '/' : c;
  return path;
}

std::optional<std::string> not_runnable(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "not found";
    return platform::error_text(errno);
  }
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  // POSIX lets a privileged user pass the access test without any execute bit, hence the look at
  // the mode too.
  if (::faccessat(AT_FDCWD, path.c_str(), X_OK, AT_EACCESS) != 0 || (st.st_mode & 0111) == 0)
    return "not executable";
  return std::nullopt;
}
