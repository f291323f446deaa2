#include "driver/dry_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "driver/comment_pass.h"
#include "driver/pass.h"
#include "platform/fd.h"
#include "platform/printable.h"

namespace {

// Standard output points at standard error for as long as it lives. The
// saved descriptor is not handed on to the programs run meanwhile.
class output_to_errors {
 public:
  output_to_errors() : saved_(::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0)) {
    if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  }
  ~output_to_errors() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }
  output_to_errors(const output_to_errors&) = delete;
  output_to_errors& operator=(const output_to_errors&) = delete;

 private:
  int saved_;
};

platform::unique_fd open_regular(const char* name) {
  platform::unique_fd fd(::open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  struct stat st;
  if (fd && (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))) fd.reset();
  return fd;
}

std::size_t read_some(int fd, char* buf, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buf + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

// Whether the two files hold the same bytes. Right after the copy pass, the
// description and its scratch copy are the same exactly when the rewrite
// writes the description back byte for byte as long as it drops no piece:
// its lines already end in CR LF and it holds no 1Ah.
bool same_bytes(const char* a, const char* b) {
  platform::unique_fd fa = open_regular(a), fb = open_regular(b);
  if (!fa || !fb) return false;
  static constexpr std::size_t block = 16384;
  char ba[block], bb[block];
  for (;;) {
    const std::size_t na = read_some(fa.get(), ba, block);
    const std::size_t nb = read_some(fb.get(), bb, block);
    if (na != nb || std::char_traits<char>::compare(ba, bb, na) != 0) return false;
    if (na < block) return true;
  }
}

void put(const std::string& text) { platform::write_all(STDOUT_FILENO, text.data(), text.size()); }

std::string count(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string listing_text(std::string_view bytes) {
  if (bytes.ends_with('\n')) bytes.remove_suffix(1);
  return platform::printable(bytes);
}

namespace {

// The comment's part of the preview: its pieces that a run would leave out,
// as "- comment: " and the piece.
std::string preview_comment(const rewrite_frame& f, const std::string& archive,
                            dry_run_tally& tally, bool& changed) {
  std::string listing;
  comment_outcome c;
  {
    output_to_errors quiet;
    c = clean_comment_of(f, archive, [&](const str80& piece) {
      listing += "- comment: " + listing_text(piece.view()) + "\n";
    });
  }
  changed = c.changed;
  if (c.failed) return "! the comment could not be cleaned: a run leaves it as it is\n";
  tally.dropped += c.dropped;
  tally.comment_dropped += c.dropped;
  return listing;
}

}  // namespace

void preview_archive(rewrite_frame& f, const std::string& archive, dry_run_tally& tally) {
  ++tally.visited;
  bool out;
  {
    output_to_errors quiet;
    out = take_out_diz(archive);
  }
  bool comment_changed = false;
  const std::string comment =
      f.comments ? preview_comment(f, archive, tally, comment_changed) : std::string();
  if (!out) {
    if (!comment.empty()) put(listing_text(archive) + "\n" + comment);
    if (comment_changed) ++tally.would_change;
    return;
  }
  ++tally.with_diz;

  std::string listing = listing_text(archive) + "\n";
  std::size_t dropped = 0;
  f.dropped = [&](const str80& piece) {
    listing += "- " + listing_text(piece.view()) + "\n";
    ++dropped;
  };
  bool ok = get_stamp(f) && copy_pass(f);
  const bool same = ok && same_bytes(diz_name, tmp_name);
  ok = ok && filter_pass(f);
  ok = close_diz(f) && ok;
  ok = ok && set_stamp(f);
  f.dropped = nullptr;

  if (ok) {
    tally.dropped += dropped;
    if (dropped > 0 || !same || comment_changed) ++tally.would_change;
  } else {
    // The comment goes back without the description.
    listing = listing_text(archive) + "\n! the description could not be rewritten: a run leaves " +
              (comment_changed ? "the description" : "this archive") + " as it is\n";
    if (comment_changed) ++tally.would_change;
  }
  put(listing + comment);
}

void print_dry_run_summary(const dry_run_tally& t, bool comments) {
  put(count(t.visited, "archive", "archives") + " visited, " + std::to_string(t.with_diz) +
      " with a description, " + std::to_string(t.would_change) + " would change, " +
      count(t.dropped, "piece", "pieces") + " dropped" +
      (comments ? ", " + std::to_string(t.comment_dropped) + " of them from comments" : "") + "\n");
}
