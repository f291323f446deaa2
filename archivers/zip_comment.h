#pragma once

// The archive comment: the bytes after the end record, as long as the end
// record says. Both archivers take it as it is, raw; the adder sets a new
// one only through the end record's comment length and the bytes after it,
// so nothing else in the archive moves.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocol/archivers.h"
#include "zip_reader.h"

namespace zip {

// The longest comment the end record's 16-bit length can give.
inline constexpr std::size_t max_comment = protocol::max_comment;

// The archive's comment as stored.
std::vector<unsigned char> read_comment(const reader& r);

// What follows the comment to the end of the file: nothing in most
// archives, the stray bytes some tools leave after it otherwise.
std::uint64_t after_comment_pos(const reader& r);

// Reads the new comment from the file open on `fd` with status `st`,
// named `name` in messages: at most max_comment bytes as read (it may
// have grown since it was opened), and
// holding no end record's signature, which would leave a reader of the new
// archive two end records to choose from.
std::vector<unsigned char> read_new_comment(int fd, const struct stat& st, const std::string& name);

}  // namespace zip
