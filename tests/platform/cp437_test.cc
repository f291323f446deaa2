#include "platform/cp437.h"

#include <gtest/gtest.h>

namespace {

struct glyph_case {
  unsigned char byte;
  char32_t glyph;
};

void PrintTo(const glyph_case& c, std::ostream* os) { *os << "byte " << int(c.byte); }

class screen_cp437 : public ::testing::TestWithParam<glyph_case> {};

TEST_P(screen_cp437, shows_the_pc_glyph) {
  EXPECT_EQ(platform::cp437_glyph(GetParam().byte), GetParam().glyph);
}

INSTANTIATE_TEST_SUITE_P(
    bytes, screen_cp437,
    ::testing::Values(glyph_case{0x01, U'\u263A'},  // smiling face
                      glyph_case{0x09, U'\u25CB'},  // white circle, the TAB
                      glyph_case{0x0F, U'\u263C'},  // sun
                      glyph_case{0x10, U'\u25BA'},  // pointer right
                      glyph_case{0x1B, U'\u2190'},  // arrow left, the ESC
                      glyph_case{0x1F, U'\u25BC'},  // pointer down
                      glyph_case{0x20, U' '}, glyph_case{0x41, U'A'}, glyph_case{0x7E, U'~'},
                      glyph_case{0x7F, U'\u2302'},    // house
                      glyph_case{0x80, U'\u00C7'},    // C cedilla
                      glyph_case{0x9E, U'\u20A7'},    // peseta
                      glyph_case{0xB0, U'\u2591'},    // light shade
                      glyph_case{0xC4, U'\u2500'},    // box horizontal
                      glyph_case{0xDB, U'\u2588'},    // full block
                      glyph_case{0xE1, U'\u00DF'},    // sharp s, doubling as beta
                      glyph_case{0xFE, U'\u25A0'},    // black square
                      glyph_case{0xFF, U'\u00A0'}));  // no-break space

}  // namespace
