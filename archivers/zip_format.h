#pragma once

// The ZIP records as they lie on disk: signatures, fixed lengths, field
// positions, and little-endian access to them.

#include <cstddef>
#include <cstdint>

namespace zip {

inline constexpr std::uint32_t local_sig = 0x04034b50;
inline constexpr std::uint32_t central_sig = 0x02014b50;
inline constexpr std::uint32_t end_sig = 0x06054b50;
inline constexpr std::uint32_t end64_sig = 0x06064b50;
inline constexpr std::uint32_t locator_sig = 0x07064b50;
inline constexpr std::uint32_t descriptor_sig = 0x08074b50;
// The archive extra data record, which may stand before the central
// directory.
inline constexpr std::uint32_t extra_data_sig = 0x08064b50;

// Fixed parts of the records, before their variable fields.
inline constexpr std::size_t local_len = 30;
inline constexpr std::size_t central_len = 46;
inline constexpr std::size_t end_len = 22;
inline constexpr std::size_t end64_len = 56;
inline constexpr std::size_t locator_len = 20;

// A 32-bit field holding this value keeps its real value in the ZIP64
// extra field; a 16-bit count or disk number likewise.
inline constexpr std::uint32_t mark32 = 0xffffffff;
inline constexpr std::uint16_t mark16 = 0xffff;

// Extra-field ids.
inline constexpr std::uint16_t zip64_extra = 0x0001;
inline constexpr std::uint16_t ntfs_extra = 0x000a;
inline constexpr std::uint16_t pkware_unix_extra = 0x000d;
inline constexpr std::uint16_t unix_time_extra = 0x5455;
inline constexpr std::uint16_t old_unix_extra = 0x5855;

// General-purpose flag bits.
inline constexpr std::uint16_t flag_encrypted = 0x0001;
// Bits 1 and 2 qualify the method: the window and trees of implode, the
// level of deflate.
inline constexpr std::uint16_t flag_method_options = 0x0006;
inline constexpr std::uint16_t flag_descriptor = 0x0008;
inline constexpr std::uint16_t flag_strong_encryption = 0x0040;

inline constexpr std::uint16_t method_stored = 0;
inline constexpr std::uint16_t method_deflated = 8;

// Field positions in the local header.
namespace local {
inline constexpr std::size_t needed = 4, flags = 6, method = 8, time = 10, date = 12, crc = 14,
                             csize = 18, usize = 22, name_len = 26, extra_len = 28;
}
// Field positions in the central record.
namespace central {
inline constexpr std::size_t made_by = 4, needed = 6, flags = 8, method = 10, time = 12, date = 14,
                             crc = 16, csize = 20, usize = 24, name_len = 28, extra_len = 30,
                             comment_len = 32, disk = 34, internal = 36, external = 38, offset = 42;
}
// Field positions in the end record.
namespace end {
inline constexpr std::size_t disk = 4, cd_disk = 6, disk_count = 8, count = 10, cd_size = 12,
                             cd_offset = 16, comment_len = 20;
}
// Field positions in the ZIP64 end record and its locator.
namespace end64 {
inline constexpr std::size_t record_size = 4, disk = 16, cd_disk = 20, disk_count = 24, count = 32,
                             cd_size = 40, cd_offset = 48;
}
namespace locator {
inline constexpr std::size_t disk = 4, offset = 8, disks = 16;
}

inline std::uint16_t get16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint32_t get32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline std::uint64_t get64(const unsigned char* p) {
  return get32(p) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}
inline void put16(unsigned char* p, std::uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace zip
