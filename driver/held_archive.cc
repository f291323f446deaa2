#include "driver/held_archive.h"

#include <stdlib.h>

std::string held_setting(const platform::ffblk& found) {
  const platform::file_id &dir = found.ff_dir_id, &file = found.ff_id;
  return std::to_string(dir.dev) + ":" + std::to_string(dir.ino) + " " + std::to_string(file.dev) +
         ":" + std::to_string(file.ino) + ":" + std::to_string(file.ctime.tv_sec) + "." +
         std::to_string(file.ctime.tv_nsec) + " " + found.ff_dir + found.ff_name;
}

// The archivers get a copy of the run's own environment, so the setting goes
// there; it names the archive, so one left over could hold no other.
held_archive::held_archive(const platform::ffblk& found) {
  ::setenv(held_setting_name, held_setting(found).c_str(), 1);
}

held_archive::~held_archive() { ::unsetenv(held_setting_name); }
