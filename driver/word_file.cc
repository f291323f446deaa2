#include "driver/word_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "clean/rewrite.h"
#include "driver/error_line.h"
#include "driver/work_files.h"
#include "platform/cp437.h"
#include "platform/fd.h"

std::optional<word_file_error> parse_word_file(std::string_view text, word_file& file) {
  static constexpr std::string_view reserved[] = {tmp_name, comment_name, members_name};
  return parse_word_text(text, reserved, file);
}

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
  if (platform::read_all(fd.get(), text) != platform::read_end::whole) {
    why = at.path + ": cannot read the word file: " + std::strerror(errno);
    return read_outcome::refused;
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
    run_words words;
    words.path = at.path;
    std::optional<word_file_error> fault = parse_word_file(text, words.file);
    if (!fault) {
      if (auto bad = compile_rules(entries_in_effect(words.file), words.file.settings,
                                   words.file.comments, words.rules))
        fault = word_file_error{bad->line, bad->what};
      words.rules.members = words.file.members;
    }
    if (fault) {
      r.refusal = at.path + ":" + std::to_string(fault->line) + ": " + fault->what;
      return r;
    }
    r.words = std::move(words);
    return r;
  }
  r.words.emplace();
  compile_rules(builtin_entries(), {}, false, r.words->rules);
  return r;
}

std::optional<run_words> words_for_run() {
  word_file_result r = read_run_words(word_file_places_from_environment());
  if (!r.words) print_error(r.refusal);
  return std::move(r.words);
}
