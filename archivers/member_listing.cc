/*
 * Walks the central directory from its start and joins the lines of the members that are not left
 * out.
 */
#include "member_listing.h"

#include <cinttypes>
#include <cstdio>

namespace archiver {

std::string listing_line(const zip::member& m) {
  if (m.special()) return {};
  const std::string_view name = m.name();
  if (name.empty()) return {};
  for (char c : name) {
    // As a signed char, a byte from 0x80 up would be negative and count as below 0x20.
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return {};
  }
  // At most 8 + 1 + 20 + 1 characters and the terminator, 31 bytes.
  char head[32];
  std::snprintf(head, sizeof head, "%08" PRIx32 " %" PRIu64 " ", m.crc, m.usize);
  return head + std::string(name) + "\n";
}

std::string member_listing(zip::reader& r) {
  std::string out;
  zip::member m;
  r.rewind();
  while (r.next(m)) out += listing_line(m);
  return out;
}

}  // namespace archiver
