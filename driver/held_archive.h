#pragma once

#include <string>

#include "platform/search.h"

// The archivers of a pass are held to the archive the search found and to
// the directory it was found in: for as long as a held_archive lives, the
// environment that every archiver run inherits carries
//
//   DIZSCRUB_HELD=DIRDEV:DIRINO DEV:INO:CSEC.CNSEC ARCHIVE
//
// the device and inode of the directory, the device, inode and change time
// (seconds and nanoseconds) of the archive, and the archive as the
// archivers are given it, in decimal and separated by single blanks. An
// archiver that opens another file or directory under those names, because
// someone renamed another over it meanwhile, refuses it. The search holds
// the archive open, so its inode is not given to another file meanwhile.
// Stand-in archivers that know nothing of the setting simply ignore it.
inline constexpr const char held_setting_name[] = "DIZSCRUB_HELD";

// The setting's value for the entry the search found last.
std::string held_setting(const platform::ffblk& found);

class held_archive {
 public:
  explicit held_archive(const platform::ffblk& found);
  ~held_archive();
  held_archive(const held_archive&) = delete;
  held_archive& operator=(const held_archive&) = delete;
};
