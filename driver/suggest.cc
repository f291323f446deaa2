#include "driver/suggest.h"

#include "platform/cp437.h"

namespace {

// A CP437 text whose bytes also read as UTF-8 beyond ASCII would be taken
// for UTF-8 when the word file is read; written in UTF-8, it reads back as
// itself whatever the locale.
bool reads_as_utf8(std::string_view cp437) {
  const auto as_utf8 = platform::cp437_of_utf8(cp437);
  return as_utf8 && as_utf8->bytes != cp437;
}

}  // namespace

std::string suggest_ending::suggest_listing(const recurring_texts& texts, const printer& print) {
  std::string out =
      "\n"
      "# Suggested by dizscrub --suggest: texts that recur in the archives of\n"
      "# different products. Review them, delete any that is an author's own\n"
      "# line, and keep the rest in the word file.\n";
  if (texts.shortfall() > 0)
    out +=
        "# The area held more distinct texts than the count keeps: a count may\n"
        "# fall short by up to " +
        std::to_string(texts.shortfall()) + " archives.\n";
  const auto found = texts.candidates();
  if (found.empty()) out += "# No text recurs in the archives of different products.\n";
  const printer in_utf8(true);
  for (std::size_t i = 0; i < found.size(); ++i) {
    const recurring_texts::candidate& c = found[i];
    const bool description = c.kind == text_kind::description;
    if (i == 0 || found[i - 1].kind != c.kind)
      out += description ? "[descriptions]\n" : "[comments]\n";
    out += "# " + std::to_string(c.archives) + " archives, one of them " +
           printer::path(c.example) + "\n";
    const word_entry e{word_kind::strip, c.text,
                       description ? section::descriptions : section::comments};
    out += (reads_as_utf8(c.text) ? in_utf8 : print).word_line(e);
  }
  return out + "[all]\n";
}
