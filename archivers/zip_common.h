#pragma once

// What the extractor and the adder share besides the archive reader: their
// command line, failures reported as one line, opening the files they are
// given, temporary files that never outlive a failed or killed run, and the
// bulk copy of bytes between files.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/printable.h"

namespace archiver {

using platform::unique_fd;

// Largest description either program extracts or adds. A description is a
// few hundred bytes (ten lines of 45 characters); 64 MiB is far beyond any
// real one yet keeps a member that inflates to gigabytes from filling the disk.
inline constexpr std::uint64_t max_description_size = 64 * 1024 * 1024;

// Bytes that a read fills before anything looks at them, left as they are
// rather than zeroed: a run on a small archive touches only the pages of its
// 64 KiB blocks that its few hundred bytes reach.
class byte_block {
 public:
  explicit byte_block(std::size_t size)
      : data_(std::make_unique_for_overwrite<unsigned char[]>(size)), size_(size) {}
  unsigned char* data() { return data_.get(); }
  const unsigned char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<unsigned char[]> data_;
  std::size_t size_;
};

// A failure reported as one line on standard error.
class failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  // The exit status that goes with it.
  virtual int status() const { return 1; }
};

// The archive was read and holds no member of the name asked for. Its own
// exit status, 3, tells an archive without a description from one that
// could not be read or was refused.
class no_member : public failure {
 public:
  using failure::failure;
  int status() const override { return 3; }
};

// Throws a failure with the message and the text of errno.
[[noreturn]] void fail_errno(const std::string& message);

// Names and paths in the programs' lines, escaped as everything the tool
// prints from an archive is (platform/printable.h).
using platform::printable;

// One form of an archiver's command line: its option words, the archive,
// then its operands, for which `job` runs with the archive and the operands.
struct command {
  std::string_view options;                  // the words before the archive: "-a", "-a -z"
  std::string_view operands;                 // their names in the usage: "NAME", "NAME FILE"
  std::string_view summary;                  // the line --help gives after the form
  void (*job)(std::span<char* const> args);  // the archive, then the operands
};

// The whole of an archiver's command line: exactly one of the commands, or
// --help or --version alone. A usage error exits with 2, a failure with one
// line on standard error and its status (1, or 3 for a missing member), and
// output that cannot be written with 1.
int run_command(int argc, char** argv, std::span<const command> commands);

// Throws unless the name is a plain file name in the current directory.
void check_plain_name(std::string_view name);

// Opens an existing regular file for reading by its own name, and fills
// `st`: no symbolic link is followed and no FIFO or device waited on, and a
// file with a second name (a hard link) is refused, since what is done to
// the file must not show, or fail to show, under another name. Everything
// after uses only the descriptor, whatever the name comes to stand for.
// `outcome` ends the line that refuses a file ("not changed").
unique_fd open_regular_file(const char* path, struct stat& st,
                            std::string_view outcome = "not changed");

// The same for the name in the directory open on dirfd, shown in messages
// as `shown`.
unique_fd open_regular_file_at(int dirfd, const char* name, const std::string& shown,
                               struct stat& st, std::string_view outcome);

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

// Copies `len` bytes from `in` at `in_pos` to `out` at `out_pos`, inside
// the kernel where it can, leaving the holes of `in` holes in `out` (which
// must hold nothing yet in that stretch).
void copy_range(int in, std::uint64_t in_pos, int out, std::uint64_t out_pos, std::uint64_t len);

// Writes all of the bytes at `pos`.
void write_at(int fd, const void* data, std::size_t len, std::uint64_t pos);

// Gives the new file what the old one had apart from its content: owner
// (where the runner may) and group, permission bits, extended attributes
// and access lists, and times. The new file's access list is the old one's
// exactly, and it has none when the old one had none, whatever default
// list its directory hands new files. Throws when the group can't be kept; the
// set-user-ID and set-group-ID bits are cleared when the owner or the group
// is not kept.
void carry_attributes(int old_fd, const struct stat& old_st, int new_fd);

}  // namespace archiver
