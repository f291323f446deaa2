#include "driver/drive.h"

#include <unistd.h>

#include <cstdlib>

namespace {

// The absolute path of the running program, as the kernel gives it.
std::optional<std::string> program_path() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf || buf[0] != '/') return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

}  // namespace

std::optional<std::string> drive_root_from(const char* setting,
                                           const std::optional<std::string>& program) {
  if (setting && *setting) return setting;
  if (!program || program->empty() || program->front() != '/') return std::nullopt;
  std::size_t slash = program->rfind('/');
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
