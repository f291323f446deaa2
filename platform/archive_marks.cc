#include "platform/archive_marks.h"

#include <algorithm>
#include <string_view>

namespace platform {
namespace {

// A signature, where it stands, and the format it names; '?' in it matches
// any byte.
struct signature {
  std::size_t offset;
  std::string_view bytes;
  std::string_view format;
};

using namespace std::string_view_literals;

constexpr signature leading[] = {
    {0, "PK\x03\x04"sv, "ZIP"},            // first local header
    {0, "PK\x05\x06"sv, "ZIP"},            // without members: the end record alone
    {0, "PK\x07\x08PK\x03\x04"sv, "ZIP"},  // first part of a split archive
    {0, "\x60\xea"sv, "ARJ"},
    {0, "Rar!\x1a\x07"sv, "RAR"},
    {2, "-lh?-"sv, "LZH"},  // LHA: the method, such as -lh5-
    {2, "-lz?-"sv, "LZH"},  // LArc
    {20, "\xdc\xa7\xc4\xfd"sv, "ZOO"},
    {0, "7z\xbc\xaf\x27\x1c"sv, "7z"},
    {0, "\x1f\x8b\x08"sv, "gzip"},
};

bool matches_at(std::string_view bytes, const signature& s) {
  if (bytes.size() < s.offset + s.bytes.size()) return false;
  for (std::size_t i = 0; i < s.bytes.size(); ++i) {
    if (s.bytes[i] != '?' && s.bytes[i] != bytes[s.offset + i]) return false;
  }
  return true;
}

// ARC and PAK: a 1Ah mark, a method byte, and a member name of at most
// twelve characters ended by a NUL within its 13-byte field.
bool arc_header(std::string_view head) {
  if (head.size() < 15 || head[0] != '\x1a') return false;
  unsigned char method = static_cast<unsigned char>(head[1]);
  return method >= 1 && method <= 20 && head.substr(2, 13).find('\0') != std::string_view::npos;
}

// A ZIP end record: its signature, then 18 bytes ending with the length of
// the archive comment, which runs to the end of the file.
bool zip_end_record(const file_ends& file) {
  std::string_view tail = file.tail;
  for (std::size_t at = tail.rfind("PK\x05\x06"sv); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : tail.rfind("PK\x05\x06"sv, at - 1)) {
    if (tail.size() - at < 22) continue;
    std::size_t comment = static_cast<unsigned char>(tail[at + 20]) |
                          static_cast<std::size_t>(static_cast<unsigned char>(tail[at + 21])) << 8;
    if (at + 22 + comment == tail.size()) return true;
  }
  return false;
}

}  // namespace

std::string_view leading_format(std::string_view head) {
  for (const signature& s : leading) {
    if (matches_at(head, s)) return s.format;
  }
  return {};
}

bool looks_like_archive(const file_ends& file) {
  return !leading_format(file.head).empty() || arc_header(file.head) || zip_end_record(file);
}

bool looks_like_archive(std::string_view bytes) {
  file_ends ends;
  ends.head = bytes.substr(0, archive_head);
  ends.tail = bytes.substr(bytes.size() - std::min(bytes.size(), archive_tail));
  ends.size = bytes.size();
  return looks_like_archive(ends);
}

}  // namespace platform
