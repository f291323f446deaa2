#pragma once

#include <cstdint>
#include <string_view>

// The marks by which a board, a file network or an upload processor signs
// the text it puts into the archives it passes on: the board's telephone
// number, a network address (1:393/68), a board's own words (BBS, sysop,
// node, modem), the address of a site (telnet://, ftp.host, www.host), and
// the verbs of the stamps ("uploaded", "downloaded", "passed through").
// Authors use them too, for their own support board, so a mark alone says
// only that a text may be a board's; --suggest asks for recurrence across
// authors as well.
enum class board_mark : std::uint8_t { none, phone, network, board_word, site, stamp };

// The mark found in a CP437 text: the first of the enumeration's order,
// but a board's word only where no other mark stands.
board_mark find_board_mark(std::string_view text);

// A board's word alone is a weak mark: authors of doors and of tools for
// boards write "BBS" and "node" in their own lines. The others name one
// board, network or processor.
constexpr bool is_strong(board_mark mark) {
  return mark != board_mark::none && mark != board_mark::board_word;
}

// The stronger of two marks.
constexpr board_mark stronger(board_mark a, board_mark b) {
  if (is_strong(a) || b == board_mark::none) return a;
  return b;
}

// How a listing names the mark.
std::string_view mark_name(board_mark mark);

// Whether every word of the text (its runs of ASCII letters) is one of the
// very common words of English and of file descriptions ("The", "file",
// "version"): such a text stands in authors' lines everywhere, and is never
// a board's mark by itself.
bool only_common_words(std::string_view text);
