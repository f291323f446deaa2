#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/fd.h"

namespace platform {

// A file in a directory that strangers may write, taken to be given new
// contents in place of its own: opened by its own name only, without
// following a symbolic link or waiting on a FIFO, and from then on used
// only through that one open file and its directory's. Only a regular file
// with one name is taken, since a second name (a hard link) could lead to
// another user's file, whose contents would then be written where the
// planter can read them. The file is locked (flock) for as long as it is
// held, and one that another program holds locked is not taken.
class file_rewrite {
 public:
  // Takes the file under the bare name in the directory open on dir (which
  // stays the caller's), no larger than max_bytes; why not, said as the end
  // of a sentence that begins with the file's name ("is a symbolic link"),
  // when it cannot be taken.
  std::optional<std::string> take(int dir, const std::string& name, std::uint64_t max_bytes);

  // The file as it was taken.
  const struct stat& status() const { return st_; }

  // All of the file's bytes; false when they cannot be read.
  bool read(std::string& bytes) const;

  // Puts the bytes in place of the file, atomically: they are written to a
  // new file beside it, readable by the runner alone until it has the old
  // file's owner, group, mode, extended attributes, access list (the old
  // file's exactly, or none) and last-access and last-write times, flushed,
  // and renamed over the old file. The rename is durable once the directory
  // is flushed, which is left to the caller: a run that replaces many files
  // in one directory flushes it once, after the last. A file
  // that another program replaced or changed meanwhile keeps that program's
  // version. A runner who cannot give the old owner keeps its group, and
  // the set-user-ID and set-group-ID bits go; one who can give neither
  // leaves the file as it was. Why not, as for take, when the file is left
  // as it was.
  std::optional<std::string> replace(std::string_view bytes) const;

 private:
  unique_fd dir_, fd_;
  std::string base_;
  struct stat st_ {};
};

}  // namespace platform
