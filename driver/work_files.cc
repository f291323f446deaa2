#include "driver/work_files.h"

#include <sys/stat.h>

#include "clean/rewrite.h"

namespace {

constexpr const char* work_names[] = {diz_name, tmp_name};

}  // namespace

bool is_work_file(const std::string& path) {
  struct stat found;
  if (::lstat(path.c_str(), &found) != 0) return false;
  for (const char* name : work_names) {
    struct stat work;
    if (::lstat(name, &work) == 0 && work.st_dev == found.st_dev && work.st_ino == found.st_ino)
      return true;
  }
  return false;
}

const char* work_file_holding_archive() {
  for (const char* name : work_names) {
    auto ends = platform::read_file_ends(name, archive_head, archive_tail);
    if (ends && looks_like_archive(*ends)) return name;
  }
  return nullptr;
}
