#pragma once

// The new file that a run writes (an archive, an extracted description)
// before it takes the place of the old one.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fd.h"

namespace archiver {

using platform::unique_fd;

// Whether `name` is one a temp_file with `prefix` gets when it is named.
bool is_temp_name(std::string_view name, std::string_view prefix);

// The one such name that `key` stands for, which a temp_file takes first
// when it is given it, so that what a kill leaves can be found by name.
std::string temp_name(std::string_view prefix, std::uint64_t key);

// A new file in a directory that gets its name only when it is complete. It
// is made without a name (O_TMPFILE) where the file system allows, so a kill
// at any point before `replace` or `place` leaves nothing behind; elsewhere
// under a hidden name beginning with '.', removed on failure and on the
// signals that end a program.
class temp_file {
 public:
  // The file's permission bits are `mode` less the umask. `prefix` begins
  // the hidden name, after the '.'; `what` names, in the one line a failure
  // to create the file gives, what could not be written.
  temp_file(int dirfd, std::string_view prefix, mode_t mode, std::string what);
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  ~temp_file();

  int fd() const { return fd_.get(); }

  // Puts the file in place of `target` in the same directory, in one
  // rename: it gets a hidden name of its own first (`first` when that is
  // given and free, otherwise a random one), then that name is renamed over
  // the target. A kill between the two leaves the complete file under its
  // hidden name.
  void replace(const char* target, const std::string& first = {});

  // Puts the file under the name `target` in the same directory, removing
  // what stood there first. A file without a name gets `target` as its
  // first name, so that a kill at any point leaves either the old file, no
  // file, or the new one, and never a hidden one.
  void place(const char* target);

 private:
  void give_hidden_name(const std::string& first);

  int dirfd_;
  std::string prefix_;
  std::string name_;  // empty while the file has no name
  unique_fd fd_;
};

}  // namespace archiver
