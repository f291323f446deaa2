#include "driver/comment_pass.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "clean/rewrite.h"
#include "driver/archiver.h"
#include "driver/printer.h"
#include "driver/private_file.h"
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

// The comment file, read whole: at most a comment's length.
bool read_comment_file(std::string& comment, std::string& why) {
  return read_private_file(comment_name, max_comment, "is longer than a comment may be", comment,
                           why);
}

bool write_comment_file(const std::string& comment, std::string& why) {
  return write_private_file(comment_name, "the new comment", comment, why);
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

namespace {

// The combined run with the other descriptions and the deletions; whether
// the adder took it.
bool put_back_all(const std::string& archive, bool diz, bool comment,
                  const std::vector<std::string>& others, const std::vector<std::string>& removed) {
  std::vector<std::string_view> args;
  const auto option = [&](std::string_view word) {
    args.push_back(word);
    if (args.size() == 1) args.push_back(archive);
  };
  if (diz || !others.empty()) {
    option(add_opt);
    if (diz) args.push_back(diz_arg);
    for (const std::string& o : others) args.push_back(o);
  }
  if (comment) {
    option(comment_opt);
    args.push_back(comment_arg);
  }
  if (!removed.empty()) {
    option(delete_opt);
    for (const std::string& name : removed) args.push_back(name);
  }
  return run_archiver(adder, args) == 0;
}

}  // namespace

put_back_outcome put_back(const std::string& archive, bool diz, bool comment,
                          const std::vector<std::string>& others,
                          const std::vector<std::string>& removed) {
  if (!others.empty() || !removed.empty()) {
    if (put_back_all(archive, diz, comment, others, removed)) return {diz, comment, true};
    say_left_as_it_was(archive, "the other descriptions and the added files",
                       "the adder did not take the run that changes them");
  }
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
