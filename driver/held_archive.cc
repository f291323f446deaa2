/*
 * Packs the device and inode of a found archive and its directory, with the archive's change time
 * and path, into one setting.
 */
#include "driver/held_archive.h"

std::string held_setting(const platform::ffblk& found) {
  const platform::file_id &dir = found.ff_dir_id, &file = found.ff_id;
  protocol::held_mark m;
  m.dir_dev = dir.dev;
  m.dir_ino = dir.ino;
  m.dev = file.dev;
  m.ino = file.ino;
  m.ctime_sec = file.ctime.tv_sec;
  m.ctime_nsec = file.ctime.tv_nsec;
  m.archive = found.ff_dir + found.ff_name;
  return protocol::encode_held(m);
}
