#include "member_listing.h"

#include <cstring>

#include "byte_block.h"
#include "copy_range.h"
#include "protocol/archivers.h"

namespace archiver {

bool listed(const zip::member& m) { return !m.special() && protocol::listable_name(m.name()); }

std::string listing_line(const zip::member& m) {
  if (!listed(m)) return {};
  return protocol::format_member_line({m.crc, m.usize, m.name()});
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
