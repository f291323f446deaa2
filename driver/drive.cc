#include "driver/drive.h"

#include <unistd.h>

#include <cstdlib>

namespace {

std::string program_dir() {
  char buf[4096];
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return ".";
  std::string path(buf, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

std::string drive_root() {
  const char* setting = std::getenv("SCRUB_DRIVE");
  if (setting && *setting) return setting;
  return program_dir() + "/../libexec/scrub";
}

std::string on_drive(const std::string& root, std::string_view dos_path) {
  std::string path = root;
  while (!path.empty() && path.back() == '/') path.pop_back();
  for (char c : dos_path) path += c == '\\' ? '/' : c;
  return path;
}
