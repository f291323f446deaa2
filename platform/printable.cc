#include "platform/printable.h"

#include <cstdint>

namespace platform {
namespace {

// The length of the UTF-8 sequence at the start of `s` that encodes a
// character a terminal shows as itself, or 0: a byte that starts no valid
// sequence (a C1 control byte among them), an overlong form, a surrogate,
// or a C1 control encoded in two bytes, which terminals obey as they do the
// single byte.
std::size_t shown_sequence(std::string_view s) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = at(0);
  if (lead < 0x80) return 1;
  std::size_t len;
  std::uint32_t cp, least;
  if (lead >= 0xc2 && lead <= 0xdf) {
    len = 2, cp = lead & 0x1f, least = 0xa0;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    len = 3, cp = lead & 0x0f, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    len = 4, cp = lead & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((at(i) & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (at(i) & 0x3f);
  }
  if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return len;
}

}  // namespace

std::string printable(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const unsigned char u = static_cast<unsigned char>(text[0]);
    std::size_t len = u < 0x20 || u == 0x7f ? 0 : shown_sequence(text);
    if (u == '\\') {
      out += "\\\\";
    } else if (len == 0) {
      out += "\\x";
      out += hex[u >> 4];
      out += hex[u & 15];
      len = 1;
    } else {
      out.append(text.substr(0, len));
    }
    text.remove_prefix(len);
  }
  return out;
}

}  // namespace platform
