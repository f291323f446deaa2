#pragma once

#include <re2/re2.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The regular expressions of a word file (RE2's syntax), for what words
// cannot name, such as a telephone number alone on a line. Each is matched
// in linear time against a piece as Unicode text, its CP437 bytes decoded,
// without its line feed, anywhere in the piece unless it anchors itself.
// ASCII letters match without regard to case, and nothing else folds: in
// code page 437 the Greek letters and the box pieces are different signs,
// whatever case a Unicode table gives them.
class pattern_set {
 public:
  pattern_set();
  ~pattern_set();
  pattern_set(pattern_set&&) noexcept;
  pattern_set& operator=(pattern_set&&) noexcept;

  // Compiles and adds one pattern; nothing when it is good, what is wrong
  // with it otherwise (and the set is as it was).
  std::optional<std::string> add(std::string_view pattern);

  // Builds the one automaton that tries them all at once; after the last
  // add and before the first match.
  void complete();

  bool empty() const { return patterns_.empty(); }

  // Whether some pattern matches in the piece's bytes.
  bool matches(std::string_view piece) const;
  // The same for a text of any length, such as a block's lines with their
  // line feeds.
  bool matches_lines(std::string_view cp437) const;

 private:
  bool matches_text(std::string_view text) const;

  std::vector<std::unique_ptr<re2::RE2>> patterns_;
  // All of them in one automaton; when it runs out of its memory on a
  // piece, the patterns are tried one by one.
  std::unique_ptr<re2::RE2::Set> all_;
};

// The pattern as RE2 is given it: the same, but every ASCII letter that
// stands for itself matches in either case ("a" as "[aA]", a class's "b-d"
// with "B-D" beside it). Escapes, class names, group names and flags are
// left as they are.
std::string ascii_caseless(std::string_view pattern);
