#pragma once

// The members of an archive as the runner learns them without reading ZIP
// itself: one line each, in the central directory's order,
//
//   CRC SIZE NAME
//
// the CRC-32 as eight lower-case hexadecimal digits, the size unpacked in
// bytes in decimal, and the stored name as it stands, each line ended by a
// line feed. A member whose name holds a control character (a line feed
// would end its line early), and a directory, link or device, is left out:
// such a member is never one the runner could name for deletion.

#include <cstdint>
#include <string>

#include "zip_reader.h"

namespace archiver {

// Whether the member has a line in the list: the members the runner can
// name, and the only ones the adder deletes by name.
bool listed(const zip::member& m);

// The member's line, with its line feed; empty when it is left out.
std::string listing_line(const zip::member& m);

// Writes every member's line to `fd` from its start, walking the whole
// central directory (every member checked on the way, as an extraction
// checks them). Each line goes out as the walk reaches it, through one
// fixed buffer, so that the list of an archive of any size costs no more
// memory than a short one. Returns the bytes written.
std::uint64_t write_listing(zip::reader& r, int fd);

}  // namespace archiver
