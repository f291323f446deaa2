#pragma once

// Every record the adder writes anew or patches: a replaced member's
// headers (sizes, CRC, dates, time extras, method), the offsets of the
// central records that move, an added member's headers, and the end
// records. Each is patched in place, and every byte of a record that the
// change does not concern is carried as it is.

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zip_format.h"
#include "zip_pack.h"
#include "zip_reader.h"

namespace zip {

// The two records that describe a member.
enum class record_kind { local, central };

// The extra block of a record: where it starts, and where its length is.
struct extra_block {
  std::size_t at;
  std::size_t len_field;
};
extra_block local_extra(const std::vector<unsigned char>& h);
extra_block central_extra(const std::vector<unsigned char>& h);

// Sets the extra fields that hold a time of their own to `t`, so that
// extractors that prefer them agree with the date words; one that can't
// hold it is dropped.
void align_time_extras(std::vector<unsigned char>& h, extra_block b, const timespec& t);

// Sets the sizes and CRC in a local header: in its fixed fields, and in its
// ZIP64 extra where it has one (which holds both sizes).
void set_local_sizes(std::vector<unsigned char>& h, const packed& p);

// Sets the sizes and CRC in a central record: in the fixed fields, or in
// the ZIP64 extra for the fields that point there.
void set_central_sizes(std::vector<unsigned char>& h, const packed& p);

// Sets the date and time words of a record whose data is new, and clears
// its data descriptor flag: the sizes now stand in the record itself.
void set_dating(std::vector<unsigned char>& h, record_kind kind, std::uint16_t date,
                std::uint16_t time);

// Sets the method of a record to `method`, needing version 2.0 at least,
// with flag bits 1 and 2 cleared, which told an early method how it packed.
void renew_method(std::vector<unsigned char>& h, record_kind kind, std::uint16_t method);

// Sets a central record's local header offset (counted from the base of
// the archive's offsets), where the record keeps it: in the ZIP64 extra, or
// in the fixed field, which must hold it.
void move_offset(std::vector<unsigned char>& h, const member& m, std::uint64_t offset,
                 const std::string& where);

// The local header of a member added under `name`, deflated, dated with the
// words; its sizes and CRC are set once it is packed.
std::vector<unsigned char> new_local_header(std::string_view name, std::uint16_t date,
                                            std::uint16_t time);

// The central record that goes with a new local header (sizes and CRC set),
// for a member at `offset`, a regular file of mode 0644 made on Unix.
std::vector<unsigned char> new_central_record(const std::vector<unsigned char>& local_header,
                                              std::uint32_t offset);

// Where the new central directory lies, as the end records give it: its
// offset from the base, its size, and the member count, which is set only
// when it changed.
struct directory_place {
  std::uint64_t cd_offset = 0;
  std::uint64_t cd_size = 0;
  std::uint64_t count = 0;
  bool count_changed = false;
};

// Sets the fixed fields of a ZIP64 end record.
void place_directory(unsigned char (&rec)[end64_len], const directory_place& d);

// Sets the fields of an end record, as long as it is up to its comment:
// those too large for it take the ZIP64 mark when the archive has ZIP64 end
// records, and the archive (named `where`) is refused when it has none.
void place_directory(std::vector<unsigned char>& end, const directory_place& d, bool has_zip64,
                     const std::string& where);

// Sets the comment length of an end record.
void set_comment_length(std::vector<unsigned char>& end, std::size_t len);

// What the locator of the rewritten archive says when the ZIP64 end record
// comes to lie at `end64_pos`, counted as the old locator counted (from the
// start of the file, or from the base of the offsets).
std::uint64_t locator_offset(const layout& old, std::uint64_t end64_pos);

}  // namespace zip
