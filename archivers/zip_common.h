#pragma once

// What the extractor and the adder share besides the archive reader: their
// command line, failures reported as one line, opening the files they are
// given, temporary files that never outlive a failed or killed run, and the
// bulk copy of bytes between files.

#include <sys/stat.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/fd.h"

namespace archiver {

using platform::unique_fd;

// Largest description either program extracts or adds. A description is a
// few hundred bytes (ten lines of 45 characters); 64 MiB is far beyond any
// real one yet keeps a member that inflates to gigabytes from filling the disk.
inline constexpr std::uint64_t max_description_size = 64 * 1024 * 1024;

// A failure reported as one line on standard error.
class failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws a failure with the message and the text of errno.
[[noreturn]] void fail_errno(const std::string& message);

// The text with control characters replaced by '?', so that any path prints
// on one line.
std::string printable(std::string_view text);

// The whole of an archiver's command line: exactly OPTION ARCHIVE NAME, for
// which job runs, or --help or --version alone. A usage error exits with 2,
// a failure with one line on standard error and 1, and so does output that
// cannot be written. `summary` is the one line --help gives after the usage.
int run_command(int argc, char** argv, std::string_view option, std::string_view summary,
                void (*job)(const char* archive, const char* name));

// Throws unless the name is a plain file name in the current directory.
void check_plain_name(std::string_view name);

// How a file given by name may be reached.
enum class reach {
  through_links,  // a symbolic link is followed: the file is only read
  by_own_name,    // no symbolic link, and no second name (a hard link):
                  // what is done to the file must not show, or fail to
                  // show, under another name
};

// Opens an existing regular file for reading without blocking on FIFOs or
// devices, and fills `st`.
unique_fd open_regular_file(const char* path, reach how, struct stat& st);

// A new file in a directory that gets its name only when it is complete. It
// is made without a name (O_TMPFILE) where the file system allows, so a kill
// at any point before `replace` leaves nothing behind; elsewhere under a
// hidden name beginning with '.', removed on failure and on the signals
// that end a program.
class temp_file {
 public:
  // The file's permission bits are `mode` less the umask.
  temp_file(int dirfd, std::string_view prefix, mode_t mode);
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  ~temp_file();

  int fd() const { return fd_.get(); }

  // Puts the file in place of `target` in the same directory, in one
  // rename: it gets a hidden name of its own first, then that name is
  // renamed over the target.
  void replace(const char* target);

 private:
  int dirfd_;
  std::string prefix_;
  std::string name_;  // empty while the file has no name
  unique_fd fd_;
};

// Copies `len` bytes from `in` at `in_pos` to `out` at `out_pos`, inside
// the kernel where it can.
void copy_range(int in, std::uint64_t in_pos, int out, std::uint64_t out_pos, std::uint64_t len);

// Writes all of the bytes at `pos`.
void write_at(int fd, const void* data, std::size_t len, std::uint64_t pos);

// Gives the new file what the old one had apart from its content: owner
// (where the runner may) and group, permission bits, extended attributes
// and access lists, and times. Throws when the group can't be kept.
void carry_attributes(int old_fd, const struct stat& old_st, int new_fd);

}  // namespace archiver
