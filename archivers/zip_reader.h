#pragma once

// Reads the structure of a ZIP archive without decoding what it holds: the
// end records, then the central directory record by record, each member
// checked against its local header and given its byte span. Both archivers
// read archives through this, so what one accepts the other accepts too.
// Memory stays the same whatever the archive says: the central directory is
// walked through one buffer, never held whole.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zip_format.h"

namespace zip {

// The most members, and the largest central directory, an archive may
// declare. Far beyond any file area's archives; they bound the time a
// hostile archive can take, since memory does not grow with either.
inline constexpr std::uint64_t max_members = 1u << 24;
inline constexpr std::uint64_t max_central_size = 1ull << 30;

// An extra field inside a block of extra fields: where its data starts
// (relative to the block) and how long it is.
struct extra_field {
  std::size_t data;
  std::size_t size;
};
// The first field with the id in a block of extra fields. A block whose
// tail is not a whole field (padding some producers leave) ends there.
std::optional<extra_field> find_extra(std::span<const unsigned char> block, std::uint16_t id);

// Where the archive's parts lie. Offsets stored in the archive count from
// `base`: 0 for most archives, the length of a prefix for a self-extractor
// whose offsets were never adjusted to its stub.
struct layout {
  std::uint64_t file_size = 0;
  std::uint64_t base = 0;
  std::uint64_t cd_pos = 0;  // file position of the central directory
  std::uint64_t cd_size = 0;
  std::uint64_t count = 0;      // members, as the end records give them
  bool count_is_16 = false;     // the count came from a 16-bit field only
  std::uint64_t end_pos = 0;    // file position of the end record
  bool has_zip64 = false;       // a ZIP64 end record and its locator exist
  std::uint64_t end64_pos = 0;  // file position of the ZIP64 end record
  std::uint64_t end64_len = 0;  // its whole length
  std::uint64_t locator_pos = 0;
  // Where the locator says the ZIP64 end record is, as stored: the file
  // position, or in an archive with a prefix one counted from `base`.
  std::uint64_t locator_offset = 0;
  // Where the central directory should end: the ZIP64 end record, or the
  // end record.
  std::uint64_t records_pos() const { return has_zip64 ? end64_pos : end_pos; }
};

// One member: its central record as stored and what was read from it and
// from its local header.
struct member {
  std::uint64_t index = 0;             // position in the central directory
  std::uint64_t central_pos = 0;       // file position of the central record
  std::vector<unsigned char> central;  // the whole central record, raw

  std::uint16_t made_by = 0, flags = 0, method = 0, time = 0, date = 0;
  std::uint32_t crc = 0, external = 0;
  std::uint64_t csize = 0, usize = 0, offset = 0;  // offset as stored, from base
  // Where, inside `central`, the 64-bit sizes and offset live when the
  // 32-bit fields point to the ZIP64 extra; 0 when they are in the fixed
  // fields.
  std::size_t usize_at = 0, csize_at = 0, offset_at = 0;

  std::uint64_t local_pos = 0;       // file position of the local header
  std::uint64_t local_len = 0;       // local header with its name and extra
  std::uint64_t data_pos = 0;        // file position of the member's data
  std::uint32_t descriptor_len = 0;  // data descriptor after the data, or 0
  std::uint16_t local_flags = 0;

  std::string_view name() const;
  std::span<const unsigned char> central_extra() const;
  std::uint64_t data_end() const { return data_pos + csize; }
  std::uint64_t span_end() const { return data_end() + descriptor_len; }
  bool encrypted() const {
    return ((flags | local_flags) & (flag_encrypted | flag_strong_encryption)) != 0;
  }
  // Not a plain file by its name or attributes: a directory, a symbolic
  // link, a device.
  bool special() const;
};

class reader {
 public:
  // Reads the end records of the archive open on `fd`, of `size` bytes;
  // throws archiver::failure when it is no ZIP archive a sound reader could
  // place. `what` names it in messages.
  reader(int fd, std::uint64_t size, std::string what);

  const layout& where() const { return layout_; }
  const std::string& what() const { return what_; }

  // Starts the walk over the central directory again.
  void rewind();
  // The next member, checked against its local header; false after the
  // last, once the records have been found to fill the central directory.
  bool next(member& m);

  // Reads exactly `len` bytes at `pos`; throws on a short read.
  void read_at(std::uint64_t pos, unsigned char* out, std::size_t len) const;

 private:
  void find_end_records();
  // Whether a central directory of `cd_size` bytes and `count` members
  // can start at `cd_pos`, its offsets counted from `base`.
  bool central_directory_at(std::uint64_t base, std::uint64_t cd_pos, std::uint64_t cd_size,
                            std::uint64_t count) const;
  void check_local(member& m);
  void find_descriptor(member& m);
  const unsigned char* take(std::size_t len);

  int fd_;
  std::string what_;
  layout layout_;
  std::uint64_t cd_offset_ = 0;  // as stored

  // The walk: a window on the central directory.
  std::vector<unsigned char> buf_;
  std::uint64_t buf_pos_ = 0;  // file position of buf_[0]
  std::size_t buf_len_ = 0;
  std::uint64_t at_ = 0;  // file position of the next record
  std::uint64_t seen_ = 0;
};

// The first member whose stored name is `name` without regard to ASCII
// case, every member checked on the way. Leaves the reader after the walk.
std::optional<member> find_member(reader& r, std::string_view name);

}  // namespace zip
