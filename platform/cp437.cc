/*
 * Translates between code page 437 bytes and Unicode through two constant tables, and converts
 * whole texts to and from UTF-8 one character at a time. Only the glyph lookup uses the low table;
 * the text conversions pass ASCII and control codes through unchanged and use the upper table
 * alone. The way back searches that same upper table, so a byte from 80h up returns to itself. No
 * state is kept between calls.
 */
#include "platform/cp437.h"

namespace platform {

namespace {

constexpr char16_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
};

// Indexed by the byte less 0x80. The entries are all different, which cp437_byte relies on to find
// one byte for a character.
constexpr char16_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

}  // namespace

char32_t cp437_glyph(unsigned char b) {
  if (b < 0x20) return low_glyphs[b];
  if (b == 0x7F) return 0x2302;  // the house
  if (b < 0x80) return b;
  return high_glyphs[b - 0x80];
}

char32_t cp437_char(unsigned char b) { return b < 0x80 ? b : high_glyphs[b - 0x80]; }

// Searches the upper table in order, so a hit at index i is byte 0x80 + i. The pictures of the
// control codes are not searched: 0x00B6 is what 14h shows, yet it yields nothing here.
std::optional<unsigned char> cp437_byte(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  for (unsigned i = 0; i < 128; ++i) {
    if (high_glyphs[i] == c) return static_cast<unsigned char>(0x80 + i);
  }
  return std::nullopt;
}

// Splits the code point into six-bit groups, lowest last, behind a first byte that tells the
// length: 0x2591 becomes E2 96 91. The value is not checked, so the caller must pass a valid code
// point.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string utf8_of_cp437(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) append_utf8(out, cp437_char(static_cast<unsigned char>(c)));
  return out;
}

std::optional<from_utf8> cp437_of_utf8(std::string_view text) {
  from_utf8 out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The length of the sequence from its first byte, and the least code
    // point of that length: anything shorter is an overlong form.
    std::size_t n;
    char32_t c, least;
    if (b < 0x80) {
      n = 1, c = b, least = 0;
    } else if ((b & 0xE0) == 0xC0) {
      n = 2, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4, c = b & 0x07, least = 0x10000;
    } else {
      return std::nullopt;
    }
    // A sequence cut off by the end of the text is refused before the loop below could read past
    // it.
    if (i + n > text.size()) return std::nullopt;
    for (std::size_t k = 1; k < n; ++k) {
      const auto f = static_cast<unsigned char>(text[i + k]);
      if ((f & 0xC0) != 0x80) return std::nullopt;
      c = c << 6 | (f & 0x3F);
    }
    // C0 AF decodes to 0x2F, under the least of 0x80 for two bytes, and is refused.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    i += n;
    if (auto byte = cp437_byte(c)) {
      out.bytes += static_cast<char>(*byte);
    } else if (!out.missing) {
      // Only the first such character is kept, and decoding goes on, so bad UTF-8 further along
      // still gives nothing.
      out.missing = c;
    }
  }
  return out;
}

}  // namespace platform
