#pragma once

// The archive that the adder rewrites, and the swap of the new archive into
// its place.
//
// The archive is opened by its own name only (no symbolic link, no second
// name) and held under an advisory lock while it is read and rewritten:
// another program that takes the same lock (an upload processor adding to
// the archive, say) is not raced. The new archive is written beside it,
// flushed to disk and renamed over it only while the old one is still the
// file that was read, of the same size, modification time and change time,
// so a writer that came in between, lock or not, keeps its version; the
// archive is then always either the old or the new one. The new one keeps
// the old one's owner and group, permission bits, extended attributes and
// times.

#include <sys/stat.h>

#include <string>

#include "platform/fd.h"
#include "temp_file.h"

namespace archiver {

class archive_file {
 public:
  // Opens and locks the archive at `path`.
  explicit archive_file(const char* path);

  int fd() const { return fd_.get(); }
  const struct stat& st() const { return st_; }
  // The archive's name in messages.
  const std::string& where() const { return where_; }

  // Refuses to go on unless the archive may be rewritten: the runner may
  // write it, and its mode does not say it is read-only. An archive that
  // needs no change never gets here.
  void check_writable() const;

  // A new file beside the archive, under a hidden name that says what it
  // is should a kill leave it there.
  temp_file new_archive() const;

  // Makes the new archive durable and puts it in place of this one.
  void replace_with(temp_file& temp) const;

 private:
  std::string where_;
  std::string dir_;   // the archive's directory, in messages
  std::string base_;  // its name in its directory
  unique_fd fd_;
  struct stat st_ {};
  unique_fd dirfd_;
};

}  // namespace archiver
