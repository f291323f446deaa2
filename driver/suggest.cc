#include "driver/suggest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "clean/ascii.h"
#include "clean/word_grammar.h"
#include "platform/cp437.h"

namespace {

// A CP437 text whose bytes also read as UTF-8 beyond ASCII would be taken
// for UTF-8 when the word file is read; written in UTF-8, it reads back as
// itself whatever the locale.
bool reads_as_utf8(std::string_view cp437) {
  const auto as_utf8 = platform::cp437_of_utf8(cp437);
  return as_utf8 && as_utf8->bytes != cp437;
}

// Whether a line may go to the terminal as it is: no control byte, and
// where the locale is not UTF-8 no byte from 80h to 9Fh either, which a
// terminal that takes eight-bit controls obeys (9Bh opens a control
// sequence).
bool terminal_safe(std::string_view line, bool utf8) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  return std::none_of(line.begin(), line.end(), [utf8](char c) {
    const auto b = static_cast<unsigned char>(c);
    return is_ascii_control(b) || (!utf8 && b >= 0x80 && b < 0xa0);
  });
}

// The texts of the entries the words hold, in effect or commented out, as
// the tag test compares them; patterns say no text of their own.
std::set<std::string> held_texts(const held_words& held) {
  std::set<std::string> texts;
  for (const word_entry& e : held.entries) {
    if (!is_pattern(e.kind)) texts.insert(folded(e.text));
  }
  return texts;
}

bool held_file(const held_words& held, std::uint32_t crc, std::uint64_t size) {
  return std::any_of(held.files.begin(), held.files.end(),
                     [&](const file_entry& e) { return e.crc == crc && e.size == size; });
}

std::string archives_line(const recurring_texts::suggestion& s, const printer& print) {
  std::string out = "# " + std::to_string(s.archives) + " archives of " +
                    std::to_string(s.sources) + (s.sources == 1 ? " source" : " sources") +
                    ", one of them " + print.strict_path(s.example);
  if (s.block) out += "; a block of " + std::to_string(s.pieces.size()) + " lines";
  return out;
}

}  // namespace

void suggest_ending::end(archive_calls& calls, const pass_result&) {
  const std::string& archive = calls.archive();
  // An archive that another user owns is that user's upload: all of one
  // uploader's archives count as one source, so no uploader can make a
  // text look like a board's by uploading it under several names.
  std::optional<std::uint32_t> uploader;
  struct stat st;
  if (::lstat(archive.c_str(), &st) == 0 && st.st_uid != 0 && st.st_uid != ::geteuid())
    uploader = static_cast<std::uint32_t>(st.st_uid);
  texts_.end_archive(archive, uploader);
}

std::string suggest_ending::suggest_listing(const recurring_texts& texts, const held_words& held,
                                            const printer& print) {
  std::string out =
      "\n"
      "# Suggested by dizscrub --suggest: texts that recur in the archives of\n"
      "# different products. In effect only those that recur in the archives of\n"
      "# several sources and carry a board's mark; the others are commented out\n"
      "# with the reason: take the \"# \" off one that you judge a board's.\n";
  if (texts.shortfall() > 0)
    out +=
        "# The area held more distinct texts than the count keeps: a count may\n"
        "# fall short by up to " +
        std::to_string(texts.shortfall()) + " archives.\n";
  const printer in_utf8(true);
  const std::set<std::string> known = held_texts(held);
  std::optional<text_kind> last;
  std::size_t given = 0;
  for (const recurring_texts::suggestion& s : texts.suggestions()) {
    const auto is_held = [&](std::string_view text) { return known.contains(folded(text)); };
    if (is_held(s.text) || std::any_of(s.pieces.begin(), s.pieces.end(), is_held)) continue;
    ++given;
    const word_entry e{
        s.block ? word_kind::strip_block : word_kind::strip, s.text,
        s.kind == text_kind::description ? section::descriptions : section::comments};
    if (last != s.kind) out += std::string(section_line(e.where)) + "\n";
    last = s.kind;
    const printer& as = reads_as_utf8(s.text) ? in_utf8 : print;
    std::string line = as.word_line(e);
    bool active = s.active;
    std::string why(s.why);
    if (!terminal_safe(line, print.utf8())) {
      active = false;
      why = "it holds bytes a terminal takes for control codes";
      line = std::string(row_of(e.kind).keyword) + " " + print.strict_path(s.text) + "\n";
    }
    out += archives_line(s, print);
    out += active ? ": " + std::string(mark_name(s.mark)) + "\n" : "; not in effect: " + why + "\n";
    for (const std::string& p : s.pieces) out += "#  | " + print.strict_text(p) + "\n";
    out += (active ? "" : "# ") + line;
  }
  if (given == 0) out += "# Nothing new recurs in the archives of different products.\n";
  bool files_said = false;
  for (const recurring_texts::file_candidate& f : texts.files()) {
    if (held_file(held, f.crc, f.size)) continue;
    if (!files_said)
      out +=
          "# Files whose exact content recurs in the archives of different products.\n"
          "# A licence or a common readme recurs as a board's file does, so none of\n"
          "# these is in effect: take the \"# \" off the line of one that a board added.\n";
    files_said = true;
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08x", static_cast<unsigned>(f.crc));
    out += "# " + std::to_string(f.archives) + " archives hold it; its name in each:\n";
    for (const auto& [archive, name] : f.where)
      out += "#  | " + print.strict_path(archive) + ": " + print.strict_path(name) + "\n";
    if (f.archives > f.where.size())
      out += "#  | and " + std::to_string(f.archives - f.where.size()) + " more archives\n";
    out += "# strip-file-crc " + std::string(crc) + " " + std::to_string(f.size) + "\n";
  }
  return out + std::string(section_line(section::all)) + "\n";
}
