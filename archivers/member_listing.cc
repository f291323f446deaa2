#include "member_listing.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "byte_block.h"
#include "copy_range.h"

namespace archiver {

bool listed(const zip::member& m) {
  if (m.special()) return false;
  const std::string_view name = m.name();
  if (name.empty()) return false;
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return false;
  }
  return true;
}

std::string listing_line(const zip::member& m) {
  if (!listed(m)) return {};
  const std::string_view name = m.name();
  char head[32];
  std::snprintf(head, sizeof head, "%08" PRIx32 " %" PRIu64 " ", m.crc, m.usize);
  return head + std::string(name) + "\n";
}

std::uint64_t write_listing(zip::reader& r, int fd) {
  // A line is at most a 65,535-byte name and a head of 31 bytes, so that
  // any line fits the buffer once that is empty.
  byte_block buf(128 * 1024);
  std::size_t held = 0;
  std::uint64_t written = 0;
  auto flush = [&] {
    write_at(fd, buf.data(), held, written);
    written += held;
    held = 0;
  };
  zip::member m;
  r.rewind();
  while (r.next(m)) {
    const std::string line = listing_line(m);
    if (held + line.size() > buf.size()) flush();
    std::memcpy(buf.data() + held, line.data(), line.size());
    held += line.size();
  }
  flush();
  return written;
}

}  // namespace archiver
