#pragma once

// What the extractor and the adder share: reading archives through file
// descriptors, rewriting them atomically, temporary files that never outlive
// a failed run, and the rules for finding the description member.

#include <sys/stat.h>
#include <zip.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace archiver {

// Largest description either program extracts or adds. A description is a
// few hundred bytes (ten lines of 45 characters); 64 MiB is far beyond any
// real one yet keeps a member that inflates to gigabytes from filling the disk.
inline constexpr std::uint64_t max_description_size = 64 * 1024 * 1024;

// A failure reported as one line on standard error.
class failure : public std::runtime_error {
 public:
  explicit failure(const std::string& message, int sys_error = 0)
      : std::runtime_error(message), sys_error_(sys_error) {}
  // The errno behind the failure, or 0.
  int sys_error() const { return sys_error_; }

 private:
  int sys_error_;
};

// Throws a failure with the message and the text of errno.
[[noreturn]] void fail_errno(const std::string& message);

// The text with control characters replaced by '?', so that any path prints
// on one line.
std::string printable(std::string_view text);

// argv[0] without its directory part, for messages.
std::string program_name(const char* argv0);

// The whole of an archiver's command line: exactly OPTION ARCHIVE NAME, for
// which job runs. A usage error exits with 2, a failure with one line on
// standard error and 1, and so does output that cannot be written.
int run_command(int argc, char** argv, std::string_view option,
                void (*job)(const char* archive, const char* name));

// Throws unless the name is a plain file name in the current directory.
void check_plain_name(std::string_view name);

class unique_fd {
 public:
  unique_fd() = default;
  explicit unique_fd(int fd) : fd_(fd) {}
  unique_fd(unique_fd&& other) noexcept : fd_(other.release()) {}
  unique_fd& operator=(unique_fd&& other) noexcept;
  ~unique_fd();
  int get() const { return fd_; }
  int release();
  void reset();

 private:
  int fd_ = -1;
};

// Opens an existing regular file for reading without blocking on FIFOs or
// devices; `follow_links` false refuses a symbolic link. Fills `st` with its
// status.
unique_fd open_regular_file(const char* path, bool follow_links, struct stat& st);

// A file that exists under a temporary name beginning with '.' in a
// directory until it is renamed into place; removed otherwise, also when the
// program is interrupted by a signal.
class temp_file {
 public:
  // Creates ".<prefix>.XXXXXXXXXX" in the directory with the permission bits
  // `mode` less the umask.
  temp_file(int dirfd, std::string_view prefix, mode_t mode);
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  ~temp_file();

  int fd() const { return fd_.get(); }
  const std::string& name() const { return name_; }

  // Renames the file over `target` in the same directory; afterwards it is
  // no longer temporary.
  void rename_to(const char* target);
  // Closes and removes the file.
  void discard();

 private:
  int dirfd_;
  std::string name_;
  unique_fd fd_;
  bool live_ = false;
};

// A libzip source over an open regular file. Reads see the file as it was
// opened. When made rewritable, libzip's writes go to a temporary file in the
// archive's directory that replaces the archive atomically on commit, with
// the archive's permission bits, owner and times.
class file_source {
 public:
  file_source(int fd, const struct stat& st);
  file_source(const file_source&) = delete;
  file_source& operator=(const file_source&) = delete;
  ~file_source();

  // Lets libzip rewrite the file, which is `base` in directory `dirfd`.
  void allow_rewrite(int dirfd, std::string base);

  // A new libzip source reading this file; it does not own this object,
  // which must outlive it.
  zip_source_t* make_source();

  // What went wrong, where libzip's error codes can't say it; else empty.
  const std::string& problem() const { return problem_; }

 private:
  static zip_int64_t callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  zip_int64_t read(void* data, zip_uint64_t len);
  zip_int64_t begin_write(zip_uint64_t keep);
  zip_int64_t write(const void* data, zip_uint64_t len);
  bool flush();
  bool copy_prefix(zip_uint64_t len);
  void start_writeback(zip_uint64_t end);
  zip_int64_t commit();
  zip_int64_t fail(int zip_code, int sys_code);

  int fd_;
  struct stat st_;
  zip_uint64_t size_;
  zip_uint64_t pos_ = 0;
  zip_error_t error_;
  std::string problem_;

  // Read-ahead: sequential reads grow the window up to the buffer's size,
  // scattered reads of headers stay small.
  std::vector<unsigned char> rbuf_;
  zip_uint64_t rbuf_start_ = 0;
  zip_uint64_t rbuf_len_ = 0;
  zip_uint64_t readahead_ = 0;

  bool writable_ = false;
  int dirfd_ = -1;
  std::string base_;
  std::unique_ptr<temp_file> temp_;
  std::vector<unsigned char> wbuf_;
  zip_uint64_t wbuf_start_ = 0;
  zip_uint64_t wpos_ = 0;
  zip_uint64_t wsize_ = 0;
  zip_uint64_t writeback_done_ = 0;
};

struct zip_closer {
  void operator()(zip_t* za) const { zip_discard(za); }
};
using zip_ptr = std::unique_ptr<zip_t, zip_closer>;

// Opens the archive in `source`; `path` names it in messages.
zip_ptr open_archive(file_source& source, const char* path);

// The message for libzip's last error on the archive.
std::string zip_message(zip_t* za);

// Index of the first member in the central directory whose stored name
// equals `name` without regard to ASCII case.
std::optional<zip_uint64_t> find_member(zip_t* za, std::string_view name);

// Whether the member's external attributes say it is not a regular file
// (a directory, symbolic link, device, ...), judged by the Unix mode when the
// archive was made on a system that records one.
bool is_special_member(zip_t* za, zip_uint64_t index);

}  // namespace archiver
