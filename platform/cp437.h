#pragma once

namespace platform {

// The glyph that the PC's code page 437 shows for a byte stored in a text
// cell, as a Unicode code point: the control codes and the upper half have
// pictures of their own (00h shows blank).
char32_t cp437_glyph(unsigned char b);

}  // namespace platform
