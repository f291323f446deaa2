#pragma once

#include <cstddef>
#include <string_view>

#include "platform/file_ends.h"

namespace platform {

// How much of a file's start and end looks_like_archive needs: the end
// record of a ZIP archive may be followed by a comment of up to 65,535 bytes.
inline constexpr std::size_t archive_head = 32;
inline constexpr std::size_t archive_tail = 22 + 65535;

// True when the bytes are those of an archive: a ZIP archive by its local
// header or empty-archive record at the start, or by an end record whose
// comment ends exactly at the end of the file (as in self-extracting
// archives); or an ARJ, RAR, LHA, ZOO, ARC, 7-Zip or gzip archive by the
// signature its format puts at the start. A description or its scratch copy
// is text and has none of these.
bool looks_like_archive(const file_ends& file);

// The format whose signature stands at the start of a file, from these
// first bytes: "ZIP", "ARJ", "RAR", "LZH", "ZOO", "7z" or "gzip"; empty
// where none does. ARC's mark, which is no fixed signature, is not among
// them.
std::string_view leading_format(std::string_view head);

// The same test for a file that would hold exactly these bytes.
bool looks_like_archive(std::string_view bytes);

}  // namespace platform
