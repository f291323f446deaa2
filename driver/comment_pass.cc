#include "driver/comment_pass.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "clean/rewrite.h"
#include "driver/archiver.h"
#include "driver/pass.h"
#include "platform/archive_marks.h"
#include "platform/fd.h"
#include "platform/signal_hold.h"

namespace {

constexpr std::string_view comment_opt = "-z";
constexpr std::string_view comment_arg = comment_name;

// Standard error goes into an anonymous file from construction until
// restore(), so that an adder's line can be shown or dropped once the run
// after it tells whether the line was about the comment. Where no such file
// can be had, the lines go through as ever.
class errors_held {
 public:
  errors_held() : file_(::memfd_create("adder errors", MFD_CLOEXEC)) {
    if (file_) saved_ = platform::unique_fd(::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0));
    if (saved_ && ::dup2(file_.get(), STDERR_FILENO) < 0) saved_.reset();
  }
  ~errors_held() { restore(); }
  errors_held(const errors_held&) = delete;
  errors_held& operator=(const errors_held&) = delete;

  void restore() {
    if (!saved_) return;
    ::dup2(saved_.get(), STDERR_FILENO);
    saved_.reset();
  }

  // Writes what was held to standard error.
  void show() {
    if (!file_) return;
    platform::signal_hold hold({SIGPIPE});
    char buf[4096];
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(file_.get(), buf, sizeof buf, at);
      if (n <= 0 || !platform::write_all(STDERR_FILENO, buf, static_cast<std::size_t>(n))) break;
      at += n;
    }
    hold.discard(SIGPIPE);
  }

 private:
  platform::unique_fd file_;
  platform::unique_fd saved_;
};

void left_as_it_was(const std::string& archive, const std::string& why) {
  say_left_as_it_was(archive, "the comment", why);
}

// The comment file, opened by its own name only and held to the rule of a
// private work file; why not, when it is not. Opened for writing, a comment
// file that an extractor left readable to others is closed to them before
// it takes the new comment, as the description is.
platform::unique_fd open_private(int flags, std::string& why) {
  platform::unique_fd fd(::open(comment_name, flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!fd) {
    why = comment_name + std::string(" cannot be opened");
  } else if (::fstat(fd.get(), &st) != 0) {
    why = comment_name + std::string(" cannot be examined");
  } else if (auto breach = platform::rule_breach(work_rule, st)) {
    why = comment_name + (" " + *breach);
  } else if ((flags & O_ACCMODE) != O_RDONLY && (st.st_mode & 077) != 0 &&
             ::fchmod(fd.get(), st.st_mode & 0700) != 0) {
    why = comment_name + std::string(" cannot be closed to others");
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
    if (!out.changed) return out;
    // Like the description, what goes back must pass the extractor's test
    // for a comment; the comment file is emptied rather than left holding
    // an archive that would stop the next run.
    if (platform::looks_like_archive(c.bytes)) {
      why = "cleaned, it would look like an archive";
      std::string unused;
      write_comment_file("", unused);
    } else if (write_comment_file(c.bytes, why)) {
      return out;
    }
    out.changed = false;
  }
  out.failed = true;
  left_as_it_was(archive, why);
  return out;
}

put_back_outcome put_back(const std::string& archive, bool diz, bool comment) {
  const std::string_view add_args[] = {add_opt, archive, diz_arg};
  if (!comment) return {diz && run_archiver(adder, add_args) == 0, false};
  if (!diz) {
    const std::string_view comment_args[] = {comment_opt, archive, comment_arg};
    if (run_archiver(adder, comment_args) == 0) return {false, true};
    left_as_it_was(archive, "the adder did not take the new one");
    return {};
  }
  const std::string_view both_args[] = {add_opt, archive, diz_arg, comment_opt, comment_arg};
  errors_held held;
  const bool took_both = run_archiver(adder, both_args) == 0;
  held.restore();
  if (took_both) {
    held.show();
    return {true, true};
  }
  // The adder's line is about the comment only when the description alone
  // then goes back; otherwise (a read-only archive, say) the plain run says
  // the same again, and one line is enough.
  if (run_archiver(adder, add_args) != 0) return {};
  held.show();
  left_as_it_was(archive, "the adder did not take the new one; the description goes back alone");
  return {true, false};
}
