#pragma once

// The archive that the adder rewrites, and the swap of the new archive into
// its place.
//
// The archive is opened by its own name only (no symbolic link, no second
// name), and under dizscrub must be the archive its search found, in the
// directory it found it in (held_file.h). It is held under an advisory lock
// while it is read and rewritten: another program that takes the same lock
// (an upload processor adding to the archive, say) is not raced. The new
// archive is written beside it and gets a name only once it is complete,
// the hidden `.ARCHIVE.dizscrub-rewrite.XXXXXXXXXX` (keyed by the archive's
// inode where that name is free), for the moment before the rename; a kill
// in that moment leaves it there whole, and the next rewrite of the same
// archive, holding the lock, removes it first. The new archive is flushed
// to disk and renamed over the old one only while that is still the file
// that was read, of the same size, modification time and change time, so a
// writer that came in between, lock or not, keeps its version; the archive
// is then always either the old or the new one. The new one keeps the old
// one's owner and group, permission bits, extended attributes, access list
// and times.

#include <sys/stat.h>

#include <string>

#include "held_file.h"
#include "temp_file.h"

namespace archiver {

class archive_swap {
 public:
  // Opens and locks the archive at `path`.
  explicit archive_swap(const char* path);

  int fd() const { return a_.fd.get(); }
  const struct stat& st() const { return a_.st; }
  // The archive's name in messages.
  const std::string& where() const { return where_; }

  // Refuses to go on unless the archive may be rewritten: the runner may
  // write it and its directory, and its mode does not say it is read-only.
  void check_writable() const;

  // A new file beside the archive, under a hidden name that says what it
  // is should a kill leave it there; what an earlier, killed rewrite of the
  // archive left so goes first.
  temp_file new_archive() const;

  // Makes the new archive durable and puts it in place of this one.
  void replace_with(temp_file& temp) const;

 private:
  std::string rewrite_prefix() const { return a_.base + ".dizscrub-rewrite"; }
  // The hidden name a rewrite of the archive takes when it is free: the
  // same for every rewrite of the file that stands there now.
  std::string rewrite_name() const;
  std::string new_archive_place() const;

  std::string where_;
  archive_file a_;
  bool locked_ = false;  // the adder holds the archive's lock
};

}  // namespace archiver
