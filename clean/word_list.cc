#include "clean/word_list.h"

#include "clean/tag_filter.h"

namespace {

// The keywords a line may begin with. An entry keyword takes a text; a
// setting stands alone on its line and turns something on.
struct keyword {
  std::string_view name;
  std::optional<word_kind> entry;
  bool word_file::*setting;
};

constexpr keyword keywords[] = {
    {"strip", word_kind::strip, nullptr},
    {"keep", word_kind::keep, nullptr},
    {"strip-word", word_kind::strip_word, nullptr},
    {"keep-word", word_kind::keep_word, nullptr},
    {"include-defaults", std::nullopt, &word_file::include_defaults},
    {"comments", std::nullopt, &word_file::comments},
};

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

// One line without its line end: nothing when it is good, what is wrong
// with it otherwise.
std::optional<std::string> parse_line(std::string_view line, word_file& file) {
  std::size_t start = 0;
  while (start < line.size() && is_blank(line[start])) ++start;
  line.remove_prefix(start);
  if (line.empty() || line.front() == '#') return std::nullopt;

  std::size_t end = 0;
  while (end < line.size() && !is_blank(line[end])) ++end;
  const std::string_view name = line.substr(0, end);
  // TEXT is what follows the one space or tab after the keyword.
  const std::string_view text = end < line.size() ? line.substr(end + 1) : std::string_view{};
  const keyword* k = find_keyword(name);
  if (!k) return "unknown keyword " + quoted(name);
  if (!k->entry) {
    for (char c : line.substr(end)) {
      if (!is_blank(c)) return std::string(name) + " stands alone on its line";
    }
    file.*(k->setting) = true;
    return std::nullopt;
  }
  if (text.empty()) return std::string(name) + " without a text";
  // Carriage returns are dropped from a description before its pieces are
  // judged, so a text holding one could never match.
  if (text.find('\r') != std::string_view::npos)
    return "a carriage return in the text, which no piece holds";
  if (text.size() > max_text)
    return "a text of " + std::to_string(text.size()) + " bytes, longer than " +
           std::to_string(max_text);
  if (file.entries.size() == max_entries)
    return "more than " + std::to_string(max_entries) + " entries";
  file.entries.push_back({*k->entry, std::string(text)});
  return std::nullopt;
}

}  // namespace

std::vector<word_entry> builtin_entries() {
  std::vector<word_entry> all;
  for (std::string_view w : strip_words) all.push_back({word_kind::strip, std::string(w)});
  for (std::string_view w : keep_words) all.push_back({word_kind::keep, std::string(w)});
  return all;
}

std::optional<word_file_error> parse_word_file(std::string_view text, word_file& file) {
  file = {};
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto what = parse_line(line, file)) return word_file_error{number, std::move(*what)};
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

std::string entry_line(const word_entry& entry) {
  return std::string(name_of(entry.kind)) + " " + entry.text + "\n";
}
