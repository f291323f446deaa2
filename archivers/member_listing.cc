#include "member_listing.h"

#include "protocol/archivers.h"
#include "zip_writer.h"

namespace archiver {

bool listed(const zip::member& m) { return !m.special() && protocol::listable_name(m.name()); }

std::string listing_line(const zip::member& m) {
  // The contract's line leaves out the names it cannot list.
  if (m.special()) return {};
  return protocol::format_member_line({m.crc, m.usize, m.name()});
}

std::uint64_t write_listing(zip::reader& r, int fd) {
  // A line is at most a 65,535-byte name and a head of 31 bytes, so that
  // any line fits the buffer once that is empty.
  zip::archive_writer out(fd, 128 * 1024);
  zip::member m;
  r.rewind();
  while (r.next(m)) {
    const std::string line = listing_line(m);
    out.put(reinterpret_cast<const unsigned char*>(line.data()), line.size());
  }
  out.flush();
  return out.pos();
}

}  // namespace archiver
