#include "driver/comment_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "clean/rewrite.h"
#include "driver/archiver.h"
#include "driver/pass.h"
#include "driver/printer.h"
#include "platform/fd.h"

namespace {

constexpr std::string_view comment_opt = "-z";
constexpr std::string_view comment_arg = comment_name;

void left_as_it_was(const std::string& archive, const std::string& why) {
  print_error(printer::path(archive) + ": the comment is left as it was: " + why);
}

// The comment file, opened by its own name only and held to the rule of a
// private work file; why not, when it is not.
platform::unique_fd open_private(int flags, std::string& why) {
  platform::unique_fd fd(::open(comment_name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd) {
    why = comment_name + std::string(" cannot be opened");
  } else if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = comment_name + std::string(" is not a regular file");
  } else if (st.st_nlink != 1) {
    why = comment_name + std::string(" has another name (a hard link)");
  } else if (st.st_uid != ::geteuid()) {
    why = comment_name + std::string(" belongs to another user");
  } else if ((st.st_mode & 077) != 0) {
    why = comment_name + std::string(" may be read or written by others");
  } else {
    return fd;
  }
  return platform::unique_fd();
}

// Reads the whole comment file, at most a comment's length and one byte,
// which tells a file too long to be a comment.
bool read_comment_file(std::string& comment, std::string& why) {
  platform::unique_fd fd = open_private(O_RDONLY, why);
  if (!fd) return false;
  comment.assign(max_comment + 1, '\0');
  std::size_t got = 0;
  while (got < comment.size()) {
    ssize_t n = ::read(fd.get(), comment.data() + got, comment.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = comment_name + std::string(" cannot be read");
      return false;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > max_comment) {
    why = comment_name + std::string(" is longer than a comment may be");
    return false;
  }
  comment.resize(got);
  return true;
}

// Writes over the bytes the file has and then cuts it to the new length,
// rather than emptying it first: a journalling file system flushes a file
// that was emptied and written again when it is closed.
bool write_comment_file(const std::string& comment, std::string& why) {
  platform::unique_fd fd = open_private(O_WRONLY, why);
  if (!fd) return false;
  if (!platform::write_all(fd.get(), comment.data(), comment.size()) ||
      ::ftruncate(fd.get(), static_cast<off_t>(comment.size())) != 0 || !fd.close()) {
    why = "the new comment cannot be written to " + std::string(comment_name);
    return false;
  }
  return true;
}

}  // namespace

text_outcome clean_comment_of(const text_rules& rules, const std::string& archive,
                              piece_listener* listener) {
  text_outcome out;
  const std::string_view args[] = {comment_opt, archive, comment_arg};
  std::string comment, why;
  if (!extract_to(args, comment_name)) {
    why = "the extractor did not take it out";
  } else if (read_comment_file(comment, why)) {
    // What follows a 1Ah in a comment is kept after the cleaned text, and a
    // comment that loses no piece keeps its bytes.
    cleaned_text c = clean_text(comment, rules, true, true, listener);
    out = c.outcome;
    if (!out.changed || write_comment_file(c.bytes, why)) return out;
    out.changed = false;
  }
  out.failed = true;
  left_as_it_was(archive, why);
  return out;
}

void put_back(const std::string& archive, bool diz, bool comment) {
  const std::string_view add_args[] = {add_opt, archive, diz_arg};
  if (!comment) {
    if (diz) run_archiver(adder, add_args);
    return;
  }
  if (!diz) {
    const std::string_view comment_args[] = {comment_opt, archive, comment_arg};
    if (run_archiver(adder, comment_args) != 0)
      left_as_it_was(archive, "the adder did not take the new one");
    return;
  }
  const std::string_view both_args[] = {add_opt, comment_opt, archive, diz_arg, comment_arg};
  if (run_archiver(adder, both_args) == 0) return;
  left_as_it_was(archive, "the adder did not take the new one; the description goes back alone");
  run_archiver(adder, add_args);
}
