#include "clean/pattern_set.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <cstdint>
#include <cstring>

#include "clean/ascii.h"
#include "clean/piece.h"
#include "platform/cp437.h"

namespace {

char other_case(char c) { return static_cast<char>(c ^ 0x20); }

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the UTF-8 sequence that begins with b (1 for a stray byte,
// which RE2 then refuses).
std::size_t sequence_length(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// The end of an escape's argument that stands in braces ("\p{Greek}",
// "\x{41}"), or of one that does not: from at, which follows the escape's
// letter.
std::size_t escape_end(std::string_view p, std::size_t at, std::size_t plain_len) {
  if (at < p.size() && p[at] == '{') {
    const std::size_t close = p.find('}', at);
    return close == std::string_view::npos ? p.size() : close + 1;
  }
  return std::min(p.size(), at + plain_len);
}

// An escape \xHH or \x{H...} as a code point, where one stands at `at`
// (the backslash); and how far it runs.
std::optional<std::uint32_t> hex_escape(std::string_view p, std::size_t at, std::size_t& end) {
  if (at + 1 >= p.size() || p[at + 1] != 'x') return std::nullopt;
  end = escape_end(p, at + 2, 2);
  std::string_view digits = p.substr(at + 2, end - at - 2);
  if (digits.starts_with('{')) digits = digits.substr(1, digits.size() - 2);
  if (digits.empty() || digits.size() > 6) return std::nullopt;
  std::uint32_t c = 0;
  for (char d : digits) {
    if (!is_hex(d)) return std::nullopt;
    c = c * 16 + static_cast<std::uint32_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
  }
  return c;
}

// One item of a character class, from at: a single character (with its
// code point, where it is one that a range may end in) or anything else
// (\d, \pL, [:alpha:]) as it stands.
struct class_item {
  std::size_t end;
  std::optional<std::uint32_t> single;
  std::string_view name;  // [:name:] of a POSIX class
};

class_item class_item_at(std::string_view p, std::size_t at) {
  if (p.substr(at).starts_with("[:")) {
    const std::size_t close = p.find(":]", at + 2);
    if (close != std::string_view::npos)
      return {close + 2, std::nullopt, p.substr(at + 2, close - at - 2)};
  }
  const auto b = static_cast<unsigned char>(p[at]);
  if (b != '\\') {
    const std::size_t n = std::min(sequence_length(b), p.size() - at);
    return {at + n, b < 0x80 ? std::optional<std::uint32_t>(b) : std::nullopt, {}};
  }
  if (at + 1 >= p.size()) return {p.size(), std::nullopt, {}};
  const char e = p[at + 1];
  std::size_t end = 0;
  if (auto c = hex_escape(p, at, end)) return {end, c, {}};
  if (e == 'p' || e == 'P') return {escape_end(p, at + 2, 1), std::nullopt, {}};
  if (is_ascii_alnum(static_cast<unsigned char>(e))) return {at + 2, std::nullopt, {}};
  // An escaped sign stands for itself.
  return {at + 1 + std::min(sequence_length(static_cast<unsigned char>(e)), p.size() - at - 1),
          static_cast<unsigned char>(e) < 0x80 ? std::optional<std::uint32_t>(e) : std::nullopt,
          {}};
}

// The other case of the ASCII letters in lo..hi, as class items.
void add_other_case(std::uint32_t lo, std::uint32_t hi, std::string& extra) {
  for (auto [first, last] : {std::pair<std::uint32_t, std::uint32_t>{'A', 'Z'}, {'a', 'z'}}) {
    const std::uint32_t from = std::max(lo, first), to = std::min(hi, last);
    if (from > to) continue;
    extra += other_case(static_cast<char>(from));
    if (to > from) {
      extra += '-';
      extra += other_case(static_cast<char>(to));
    }
  }
}

// Copies the class that opens at `at` (its '[') into out, with the other
// case of its letters added before the ']'; returns where it ends.
std::size_t copy_class(std::string_view p, std::size_t at, std::string& out) {
  std::size_t i = at + 1;
  out += '[';
  if (i < p.size() && p[i] == '^') out += p[i++];
  std::string extra;
  bool first = true;
  while (i < p.size() && (first || p[i] != ']')) {
    first = false;
    const class_item item = class_item_at(p, i);
    out += p.substr(i, item.end - i);
    i = item.end;
    if (item.name == "upper") extra += "a-z";
    if (item.name == "lower") extra += "A-Z";
    if (!item.single) continue;
    std::uint32_t hi = *item.single;
    if (i + 1 < p.size() && p[i] == '-' && p[i + 1] != ']') {
      const class_item to = class_item_at(p, i + 1);
      out += p.substr(i, to.end - i);
      i = to.end;
      if (!to.single) continue;  // RE2 refuses such a range
      hi = *to.single;
    }
    if (hi >= *item.single) add_other_case(*item.single, hi, extra);
  }
  out += extra;
  if (i < p.size()) out += p[i++];  // the ']'
  return i;
}

}  // namespace

std::string ascii_caseless(std::string_view p) {
  std::string out;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (is_ascii_letter(static_cast<unsigned char>(c))) {
      out += '[';
      out += c;
      out += other_case(c);
      out += ']';
      ++i;
    } else if (c == '[') {
      i = copy_class(p, i, out);
    } else if (c == '(' && i + 1 < p.size() && p[i + 1] == '?') {
      // Flags and group names are names, not text.
      std::size_t end = i + 2;
      if (p.substr(end).starts_with("P<")) {
        const std::size_t close = p.find('>', end);
        end = close == std::string_view::npos ? p.size() : close + 1;
      } else {
        while (end < p.size() && p[end] != ')' && p[end] != ':') ++end;
      }
      out += p.substr(i, end - i);
      i = end;
    } else if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      std::size_t end = i + 2;
      if (e == 'Q') {
        // Quoted text: each byte for itself, its letters in either case.
        std::size_t close = p.find("\\E", i + 2);
        const std::string_view quoted =
            p.substr(i + 2, (close == std::string_view::npos ? p.size() : close) - i - 2);
        for (char q : quoted) {
          const auto b = static_cast<unsigned char>(q);
          if (is_ascii_letter(b)) {
            out += '[';
            out += q;
            out += other_case(q);
            out += ']';
          } else {
            if (b < 0x80 && !is_ascii_alnum(b)) out += '\\';
            out += q;
          }
        }
        i = close == std::string_view::npos ? p.size() : close + 2;
        continue;
      } else if (e == 'x') {
        // A letter written by its code stands for itself too.
        std::size_t hex_end = 0;
        const auto code = hex_escape(p, i, hex_end);
        end = code ? hex_end : escape_end(p, i + 2, 2);
        if (code && *code < 0x80 && is_ascii_letter(static_cast<unsigned char>(*code))) {
          out += '[';
          out += p.substr(i, end - i);
          out += other_case(static_cast<char>(*code));
          out += ']';
          i = end;
          continue;
        }
      } else if (e == 'p' || e == 'P') {
        end = escape_end(p, i + 2, 1);
      }
      out += p.substr(i, end - i);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

namespace {

RE2::Options pattern_options() {
  RE2::Options o;
  o.set_log_errors(false);
  o.set_never_capture(true);
  // A piece is short, so the automaton needs few states; a smaller budget
  // than RE2's 8 MiB keeps the run's memory small, and where it does not
  // suffice RE2 goes on in linear time all the same.
  o.set_max_mem(1 << 20);
  return o;
}

}  // namespace

pattern_set::pattern_set() = default;
pattern_set::~pattern_set() = default;
pattern_set::pattern_set(pattern_set&&) noexcept = default;
pattern_set& pattern_set::operator=(pattern_set&&) noexcept = default;

std::optional<std::string> pattern_set::add(std::string_view pattern) {
  // The sysop's pattern is checked as written, so that what is wrong is
  // said in their terms.
  {
    const RE2 as_written(re2::StringPiece(pattern.data(), pattern.size()), pattern_options());
    if (!as_written.ok()) return as_written.error();
  }
  const std::string caseless = ascii_caseless(pattern);
  auto re = std::make_unique<RE2>(caseless, pattern_options());
  if (!re->ok()) return re->error();
  patterns_.push_back(std::move(re));
  all_.reset();
  return std::nullopt;
}

void pattern_set::complete() {
  all_.reset();
  if (patterns_.size() < 2) return;
  auto set = std::make_unique<RE2::Set>(pattern_options(), RE2::UNANCHORED);
  for (const auto& re : patterns_) {
    if (set->Add(re->pattern(), nullptr) < 0) return;
  }
  if (set->Compile()) all_ = std::move(set);
}

namespace {

// Each CP437 byte's character in UTF-8, one to three bytes.
struct utf8_table {
  char bytes[256][3];
  unsigned char len[256];
};

const utf8_table& cp437_in_utf8() {
  static const utf8_table table = [] {
    utf8_table t{};
    for (unsigned b = 0; b < 256; ++b) {
      std::string s;
      platform::append_utf8(s, platform::cp437_char(static_cast<unsigned char>(b)));
      t.len[b] = static_cast<unsigned char>(s.size());
      for (std::size_t k = 0; k < s.size(); ++k) t.bytes[b][k] = s[k];
    }
    return t;
  }();
  return table;
}

}  // namespace

bool pattern_set::matches(std::string_view piece) const {
  if (patterns_.empty()) return false;
  if (piece.ends_with('\n')) piece.remove_suffix(1);
  piece = piece.substr(0, str80::max);
  // A piece of ASCII alone is its own UTF-8.
  unsigned char high = 0;
  for (char c : piece) high |= static_cast<unsigned char>(c);
  if (high < 0x80) return matches_text(piece);
  // Each byte takes at most three in UTF-8.
  const utf8_table& utf8 = cp437_in_utf8();
  char text[3 * str80::max + 3];
  std::size_t len = 0;
  for (char c : piece) {
    const auto b = static_cast<unsigned char>(c);
    std::memcpy(text + len, utf8.bytes[b], 3);
    len += utf8.len[b];
  }
  return matches_text({text, len});
}

bool pattern_set::matches_lines(std::string_view cp437) const {
  return !patterns_.empty() && matches_text(platform::utf8_of_cp437(cp437));
}

bool pattern_set::matches_text(std::string_view text) const {
  const re2::StringPiece sp(text.data(), text.size());
  if (all_) {
    RE2::Set::ErrorInfo info{};
    if (all_->Match(sp, nullptr, &info)) return true;
    if (info.kind == RE2::Set::kNoError) return false;
  }
  for (const auto& re : patterns_) {
    if (RE2::PartialMatch(sp, *re)) return true;
  }
  return false;
}
