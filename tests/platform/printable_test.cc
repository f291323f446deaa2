/*
 * Checks that text is made fit for a terminal: control characters and bytes that are not valid
 * UTF-8 come out as \x and two hex digits, while other characters pass unchanged. A backslash is
 * doubled, so an escape in the output cannot be confused with the same letters in the input. Each
 * case compares one whole string.
 */
#include "platform/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

struct shown_case {
  const char* what;
  std::string text;
  std::string shown;
};

class printable_text : public ::testing::TestWithParam<shown_case> {};

TEST_P(printable_text, reaches_the_terminal_only_as_characters_it_shows) {
  const shown_case& c = GetParam();
  EXPECT_EQ(platform::printable(c.text), c.shown);
}

// Some literals are split because a hex escape swallows every hex digit after it: "\x9b2J" would
// be read as \x9b2. The s suffix keeps the final NUL in the text. C2 9B is valid UTF-8 for a C1
// control, so both bytes are escaped, while C2 A0 passes.
INSTANTIATE_TEST_SUITE_P(
    cases, printable_text,
    ::testing::Values(shown_case{"plain", "TOOL10.ZIP: Passed by Moth",
                                 "TOOL10.ZIP: Passed by Moth"},
                      shown_case{"backslash", "a\\x41\\", "a\\\\x41\\\\"},
                      shown_case{"C0 controls and DEL", "\x1b[2J\t\r\n\x7f\0"s,
                                 "\\x1B[2J\\x09\\x0D\\x0A\\x7F\\x00"},
                      shown_case{"C1 control as a byte",
                                 "\x9b"
                                 "2J",
                                 "\\x9B2J"},
                      shown_case{"C1 controls in UTF-8",
                                 "\xc2\x9b"
                                 "2J\xc2\x80\xc2\x9f",
                                 "\\xC2\\x9B2J\\xC2\\x80\\xC2\\x9F"},
                      shown_case{"UTF-8 letters beyond ASCII",
                                 "Stra\xc3\x9f"
                                 "e \xc2\xa0\xe2\x82\xac \xf0\x9f\x93\x81",
                                 "Stra\xc3\x9f"
                                 "e \xc2\xa0\xe2\x82\xac \xf0\x9f\x93\x81"},
                      shown_case{"code page 437 frame", "\xc9\xcd\xcd\xcd \x80\x9b",
                                 "\\xC9\\xCD\\xCD\\xCD \\x80\\x9B"},
                      shown_case{"overlong and surrogate forms", "\xc0\xaf\xe0\x80\xaf\xed\xa0\x80",
                                 "\\xC0\\xAF\\xE0\\x80\\xAF\\xED\\xA0\\x80"},
                      shown_case{"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
                      shown_case{"sequence cut short",
                                 "\xe2\x82"
                                 "A\xe2\x82",
                                 "\\xE2\\x82"
                                 "A\\xE2\\x82"}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "C0 controls and DEL" becomes
      // C0_controls_and_DEL. The results must stay distinct.
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

}  // namespace
