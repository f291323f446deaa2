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

namespace {

// The keywords a line may begin with. An entry keyword takes a text; a
// setting stands alone on its line and turns something on.
struct keyword {
  std::string_view name;
  std::optional<word_kind> entry;
  bool& (*setting)(word_file&);
};

constexpr keyword keywords[] = {
    {"strip", word_kind::strip, nullptr},
    {"keep", word_kind::keep, nullptr},
    {"strip-word", word_kind::strip_word, nullptr},
    {"keep-word", word_kind::keep_word, nullptr},
    {"strip-block", word_kind::strip_block, nullptr},
    {"strip-pattern", word_kind::strip_pattern, nullptr},
    {"keep-pattern", word_kind::keep_pattern, nullptr},
    {"include-defaults", std::nullopt, [](word_file& f) -> bool& { return f.include_defaults; }},
    {"comments", std::nullopt, [](word_file& f) -> bool& { return f.comments; }},
    {"tidy", std::nullopt, [](word_file& f) -> bool& { return f.settings.tidy; }},
    {"untouched", std::nullopt, [](word_file& f) -> bool& { return f.settings.untouched; }},
};

constexpr struct {
  std::string_view line;
  section where;
} section_lines[] = {
    {"[all]", section::all},
    {"[descriptions]", section::descriptions},
    {"[comments]", section::comments},
};

// A pattern may be longer than a piece: it says more than the text it finds.
constexpr std::size_t max_pattern = 1024;

const keyword* find_keyword(std::string_view name) {
  for (const keyword& k : keywords) {
    if (k.name == name) return &k;
  }
  return nullptr;
}

std::string_view name_of(word_kind kind) {
  for (const keyword& k : keywords) {
    if (k.entry == kind) return k.name;
  }
  return {};
}

bool is_pattern(word_kind kind) {
  return kind == word_kind::strip_pattern || kind == word_kind::keep_pattern;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The keyword as the sysop wrote it, for the refusal: control bytes shown
// as '?', and cut short.
std::string quoted(std::string_view word) {
  constexpr std::size_t shown = 24;
  std::string out = "\"";
  for (char c : word.substr(0, shown)) {
    const auto b = static_cast<unsigned char>(c);
    out += b < 0x20 || b == 0x7f ? '?' : c;
  }
  if (word.size() > shown) out += "...";
  return out + "\"";
}

std::string code_point(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// A line on the archive's members: nothing when the keyword is none of
// theirs; otherwise nothing inside when the line is good, what is wrong
// with it when not.
std::optional<std::optional<std::string>> parse_member_line(std::string_view name,
                                                            std::string_view text,
                                                            std::size_t number,
                                                            member_rules& members) {
  using why = std::optional<std::string>;
  const bool by_name = name == "strip-file", by_content = name == "strip-file-crc";
  if (!by_name && !by_content && name != "description") return std::nullopt;
  if (text.empty()) return why(std::string(name) + " without a text");
  if (text.find('\r') != std::string_view::npos) return why("a carriage return in the text");
  if (by_name || by_content) {
    if (members.files.size() == max_entries)
      return why("more than " + std::to_string(max_entries) + " entries on members");
    file_entry e;
    e.line = number;
    if (by_name) {
      if (auto bad = check_file_pattern(text)) return why(*bad);
      e.pattern = text;
    } else {
      e.kind = file_entry::by::content;
      if (auto bad = parse_content_text(text, e)) return why(*bad);
    }
    members.files.push_back(std::move(e));
    return why();
  }
  static const std::vector<std::string_view> taken = {tmp_name, comment_name, members_name};
  if (auto bad = check_description_name(text, taken)) return why(*bad);
  if (members.is_description(text))
    return why("description " + std::string(text) + " is given twice");
  if (members.descriptions.size() == max_descriptions)
    return why("more than " + std::to_string(max_descriptions) + " description names");
  members.descriptions.emplace_back(text);
  return why();
}

struct parse_state {
  word_file& file;
  section where = section::all;
};

// One line without its line end: nothing when it is good, what is wrong
// with it otherwise.
std::optional<std::string> parse_line(std::string_view line, std::size_t number,
                                      parse_state& state) {
  std::size_t start = 0;
  while (start < line.size() && is_blank(line[start])) ++start;
  line.remove_prefix(start);
  if (line.empty() || line.front() == '#') return std::nullopt;

  if (line.front() == '[') {
    std::string_view trimmed = line;
    while (!trimmed.empty() && is_blank(trimmed.back())) trimmed.remove_suffix(1);
    for (const auto& s : section_lines) {
      if (trimmed == s.line) {
        state.where = s.where;
        return std::nullopt;
      }
    }
    return "unknown section " + quoted(trimmed) + " (there are [descriptions], [comments], [all])";
  }

  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  const std::string_view name = line.substr(0, end);
  // TEXT is what follows the one space or tab after the keyword.
  std::string_view text = end < line.size() ? line.substr(end + 1) : std::string_view{};
  if (auto member_line = parse_member_line(name, text, number, state.file.members))
    return *member_line ? *member_line : std::optional<std::string>();
  const keyword* k = find_keyword(name);
  if (!k) return "unknown keyword " + quoted(name);
  if (!k->entry) {
    for (char c : line.substr(end)) {
      if (!is_blank(c)) return std::string(name) + " stands alone on its line";
    }
    k->setting(state.file) = true;
    return std::nullopt;
  }
  if (text.empty()) return std::string(name) + " without a text";
  // Carriage returns are dropped from a description before its pieces are
  // judged, so a text holding one could never match.
  if (text.find('\r') != std::string_view::npos)
    return "a carriage return in the text, which no piece holds";
  std::string bytes(text);
  if (!is_pattern(*k->entry)) {
    if (auto cp437 = platform::cp437_of_utf8(text)) {
      if (cp437->missing)
        return "the character " + code_point(*cp437->missing) + " in the text, which code page " +
               "437 and so no description has";
      bytes = std::move(cp437->bytes);
    }
  }
  const std::size_t limit = is_pattern(*k->entry) ? max_pattern : max_text;
  if (bytes.size() > limit)
    return "a text of " + std::to_string(bytes.size()) + " bytes, longer than " +
           std::to_string(limit);
  if (state.file.entries.size() == max_entries)
    return "more than " + std::to_string(max_entries) + " entries";
  state.file.entries.push_back({*k->entry, std::move(bytes), state.where, number});
  return std::nullopt;
}

}  // namespace

std::optional<word_file_error> parse_word_file(std::string_view text, word_file& file) {
  file = {};
  parse_state state{file};
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto what = parse_line(line, number, state))
      return word_file_error{number, std::move(*what)};
  }
  return std::nullopt;
}

std::vector<word_entry> entries_in_effect(const word_file& file) {
  std::vector<word_entry> all = file.entries;
  if (file.include_defaults) {
    for (word_entry& e : builtin_entries()) all.push_back(std::move(e));
  }
  return all;
}

std::string entry_line(const word_entry& entry, bool utf8) {
  const bool convert = utf8 && !is_pattern(entry.kind);
  return std::string(name_of(entry.kind)) + " " +
         (convert ? platform::utf8_of_cp437(entry.text) : entry.text) + "\n";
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
