/*
 * Searches a text for signs that a board, a network or an upload processor put it there, and gives
 * the first kind it finds. Telephone numbers and network addresses are found by scanning the
 * digits of the text as it stands; sites, stamps and board words are looked up from fixed lists in
 * a folded copy. A separate test tells whether a text holds nothing but common words. No state is
 * kept between calls, so the order of the tests alone settles which mark a text with several of
 * them gets.
 */
#include "clean/board_marks.h"

#include <algorithm>
#include <array>
#include <string>

#include "clean/ascii.h"

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_ascii_alnum(static_cast<unsigned char>(c)); }
bool is_letter(char c) { return is_ascii_letter(static_cast<unsigned char>(c)); }

// A run of digits and the separators of a telephone number that holds seven
// digits or more, in two groups or more: (713) 937-8886, +358-9-6214233,
// (09)6214233. A span of years (1994-2013) and a plain number are none.
bool has_phone(std::string_view t) {
  for (std::size_t i = 0; i < t.size();) {
    if (!is_digit(t[i]) && t[i] != '(' && t[i] != '+') {
      ++i;
      continue;
    }
    if (i > 0 && (is_letter(t[i - 1]) || t[i - 1] == '.' || t[i - 1] == '/')) {
      ++i;
      continue;
    }
    // For (713) 937-8886 the run ends with 10 digits in groups of 3, 3 and 4, and passes. For
    // 1994-2013 it ends with 8 digits in two groups of 4, which is taken for a span of years.
    std::size_t j = i, digits = 0, groups = 0, group = 0, separators = 0;
    std::array<std::size_t, 8> sizes{};
    for (; j < t.size(); ++j) {
      const char c = t[j];
      if (is_digit(c)) {
        ++digits;
        ++group;
        continue;
      }
      if (c == '(' || c == ')' || c == '+' || c == '-' || c == ' ' || c == '.') {
        // A blank goes on with the number only where a digit follows.
        if (c == ' ' && (j + 1 == t.size() || !is_digit(t[j + 1]))) break;
        // A separator closes a group only when digits came before it, so the bracket and the blank
        // after 713 end one group, not two.
        if (group > 0) {
          if (groups < sizes.size()) sizes[groups] = group;
          ++groups;
          group = 0;
        }
        ++separators;
        continue;
      }
      break;
    }
    // A number at the end of its run has no separator after it, so its last group is closed here.
    if (group > 0) {
      if (groups < sizes.size()) sizes[groups] = group;
      ++groups;
    }
    const bool followed_by_word = j < t.size() && is_letter(t[j]);
    const bool years = groups == 2 && sizes[0] == 4 && sizes[1] == 4;
    // The last group needs three digits or more, which keeps out a date such as 1994-12-31. Only
    // eight group sizes are kept, so the index falls back to 0 from the eighth group on and stays
    // inside the array.
    if (digits >= 7 && digits <= 15 && groups >= 2 && separators > 0 && !years &&
        !followed_by_word && sizes[groups < sizes.size() ? groups - 1 : 0] >= 3)
      return true;
    // The byte that stopped the run is a blank or neither digit nor separator, so it cannot begin
    // a number and is stepped over.
    i = j + 1;
  }
  return false;
}

// A FidoNet-style address, zone:net/node: 1:393/68, 2:220/22.1.
bool has_network_address(std::string_view t) {
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (t[i] != ':' || i == 0 || !is_digit(t[i - 1])) continue;
    std::size_t j = i + 1, net = 0;
    while (j < t.size() && is_digit(t[j])) ++j, ++net;
    // In 1:393/68 the colon has a digit before it, three digits follow, then a slash and a digit.
    // A time such as 12:30 fails here for want of the slash.
    if (net == 0 || j >= t.size() || t[j] != '/') continue;
    if (j + 1 < t.size() && is_digit(t[j + 1])) return true;
  }
  return false;
}

// The word must stand free of ASCII letters and digits at both ends: BBS is found in "THE-BBS" but
// not in "BBSES". After a hit inside a longer word the search goes on one byte further. The text
// must already be folded.
bool has_word(const std::string& t, std::string_view word) {
  for (std::size_t at = t.find(word); at != std::string::npos; at = t.find(word, at + 1)) {
    const bool open_before = at == 0 || !is_alnum(t[at - 1]);
    const std::size_t end = at + word.size();
    if (open_before && (end == t.size() || !is_alnum(t[end]))) return true;
  }
  return false;
}

// The word lists are in upper case, as folded() gives a text to compare.
constexpr std::string_view board_words[] = {"BBS",  "SYSOP",   "SYSOPS", "COSYSOP", "CO-SYSOP",
                                            "NODE", "MODEM",   "MODEMS", "BAUD",    "FIDONET",
                                            "BPS",  "V.32BIS", "V.34",   "TELNET"};
constexpr std::string_view site_marks[] = {"TELNET://", "FTP://", "HTTP://",
                                           "HTTPS://",  "WWW.",   "FTP."};
// The phrases are compared byte for byte, so their words must be parted by exactly one blank in
// the text.
constexpr std::string_view stamp_words[] = {"UPLOADED",       "DOWNLOADED",   "PASSED THROUGH",
                                            "WENT THRU",      "WENT THROUGH", "RECEIVED FROM",
                                            "BROUGHT TO YOU", "COURTESY OF",  "HATCHED",
                                            "DISTRIBUTED BY", "SCANNED"};

// Words are cut from a text as runs of letters, so an entry with a digit, blank or hyphen in it
// would never match.
constexpr std::string_view common_words[] = {
    "A",           "ABOUT",   "ALL",  "AN",    "AND",  "ANY",  "ARE",  "AS",   "AT",     "BE",
    "BY",          "CAN",     "FILE", "FILES", "FOR",  "FREE", "FROM", "GET",  "HAS",    "HAVE",
    "HERE",        "I",       "IF",   "IN",    "IS",   "IT",   "ITS",  "MORE", "MY",     "NEW",
    "NO",          "NOT",     "NOW",  "OF",    "ON",   "ONE",  "OR",   "OUR",  "PLEASE", "PROGRAM",
    "PROGRAMS",    "READ",    "SEE",  "SO",    "THAT", "THE",  "THEN", "THIS", "TO",     "UP",
    "USE",         "VERSION", "WAS",  "WE",    "WILL", "WITH", "YOU",  "YOUR", "V",      "INFO",
    "INFORMATION", "OTHER",   "ONLY", "X"};

}  // namespace

board_mark find_board_mark(std::string_view text) {
  if (has_phone(text)) return board_mark::phone;
  if (has_network_address(text)) return board_mark::network;
  const std::string t = folded(text);
  for (std::string_view s : site_marks) {
    for (std::size_t at = t.find(s); at != std::string::npos; at = t.find(s, at + 1)) {
      // ftp. and www. open a host name; a sentence's "www." is none.
      const std::size_t end = at + s.size();
      if ((at == 0 || !is_alnum(t[at - 1])) && end < t.size() && is_alnum(t[end]))
        return board_mark::site;
    }
  }
  for (std::string_view w : stamp_words) {
    if (has_word(t, w)) return board_mark::stamp;
  }
  for (std::string_view w : board_words) {
    if (has_word(t, w)) return board_mark::board_word;
  }
  return board_mark::none;
}

std::string_view mark_name(board_mark mark) {
  switch (mark) {
    case board_mark::none:
      return "no board's mark";
    case board_mark::phone:
      return "a telephone number";
    case board_mark::network:
      return "a network address";
    case board_mark::board_word:
      return "a board's word";
    case board_mark::site:
      return "a site's address";
    case board_mark::stamp:
      return "a stamp's verb";
  }
  // Reached only by a value outside the enumeration. With no default case, a compiler can warn
  // when an enumerator is added without a name.
  return {};
}

// Digits, punctuation and CP437 bytes only part the words, so "Version 2.0" passes on VERSION
// alone, and a text without any letter passes too. An apostrophe also cuts: "don't" is read as DON
// and T, and fails.
bool only_common_words(std::string_view text) {
  const std::string t = folded(text);
  for (std::size_t i = 0; i < t.size();) {
    if (!is_letter(t[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < t.size() && is_letter(t[j])) ++j;
    const std::string_view word(t.data() + i, j - i);
    if (std::find(std::begin(common_words), std::end(common_words), word) == std::end(common_words))
      return false;
    i = j;
  }
  return true;
}
