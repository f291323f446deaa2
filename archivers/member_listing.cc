#include "member_listing.h"

#include "protocol/archivers.h"

namespace archiver {

std::string listing_line(const zip::member& m) {
  if (m.special()) return {};
  return protocol::format_member_line({m.crc, m.usize, m.name()});
}

std::string member_listing(zip::reader& r) {
  std::string out;
  zip::member m;
  r.rewind();
  while (r.next(m)) out += listing_line(m);
  return out;
}

}  // namespace archiver
