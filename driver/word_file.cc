#include "driver/word_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/fd.h"
#include "platform/signal_hold.h"

namespace {

bool absolute(const char* dir) { return dir && dir[0] == '/'; }

// The places in the order they are tried, each with whether it must be there.
struct place {
  std::string path;
  bool must_exist;
};

std::vector<place> places_to_try(const word_file_places& p) {
  if (p.named && *p.named) return {{p.named, true}};
  std::vector<place> all;
  if (absolute(p.config_home))
    all.push_back({std::string(p.config_home) + "/dizscrub/tags", false});
  else if (absolute(p.home))
    all.push_back({std::string(p.home) + "/.config/dizscrub/tags", false});
  all.push_back({p.system, false});
  return all;
}

enum class read_outcome { read, absent, refused };

// Reads the whole file at path into text, or says why not in why.
read_outcome read_whole(const place& at, std::string& text, std::string& why) {
  // Not blocking on the open, so that a FIFO in the way is refused below
  // instead of waited on.
  platform::unique_fd fd(::open(at.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd) {
    const int error = errno;
    if (!at.must_exist && (error == ENOENT || error == ENOTDIR)) return read_outcome::absent;
    // A folder on the way that this user may not look into (another
    // user's home) holds no file for this user; a file that is there but
    // cannot be read is refused.
    struct stat st;
    if (!at.must_exist && error == EACCES && ::stat(at.path.c_str(), &st) != 0 && errno == EACCES)
      return read_outcome::absent;
    errno = error;
    why = at.path + ": cannot read the word file" +
          (at.must_exist ? " named by DIZSCRUB_TAGS" : "") + ": " + std::strerror(errno);
    return read_outcome::refused;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    why = at.path + ": the word file is not a regular file";
    return read_outcome::refused;
  }
  text.clear();
  char block[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = at.path + ": cannot read the word file: " + std::strerror(errno);
      return read_outcome::refused;
    }
    if (n == 0) break;
    text.append(block, static_cast<std::size_t>(n));
  }
  return read_outcome::read;
}

}  // namespace

word_file_places word_file_places_from_environment() {
  word_file_places p;
  p.named = std::getenv("DIZSCRUB_TAGS");
  p.config_home = std::getenv("XDG_CONFIG_HOME");
  p.home = std::getenv("HOME");
  return p;
}

word_file_result read_run_words(const word_file_places& places) {
  word_file_result r;
  for (const place& at : places_to_try(places)) {
    std::string text;
    switch (read_whole(at, text, r.refusal)) {
      case read_outcome::absent:
        continue;
      case read_outcome::refused:
        return r;
      case read_outcome::read:
        break;
    }
    run_words words{at.path, {}};
    if (auto fault = parse_word_file(text, words.file)) {
      r.refusal = at.path + ":" + std::to_string(fault->line) + ": " + fault->what;
      return r;
    }
    r.words = std::move(words);
    return r;
  }
  r.words = run_words{};
  return r;
}

std::optional<run_words> words_for_run() {
  word_file_result r = read_run_words(word_file_places_from_environment());
  if (!r.words) {
    const std::string line = "dizscrub: " + r.refusal + "\n";
    // A closed pipe on standard error loses the line but not the status.
    platform::signal_hold hold({SIGPIPE});
    platform::write_all(STDERR_FILENO, line.data(), line.size());
    hold.discard(SIGPIPE);
  }
  return std::move(r.words);
}
