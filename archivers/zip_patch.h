#pragma once

// The records of an archive that a new member's data changes, patched in
// place: the time extras and sizes of the member's own headers, the offsets
// of the central records behind it, and the end records. Every byte of a
// record that the change does not move is carried as it is.

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zip_data.h"
#include "zip_reader.h"
#include "zip_writer.h"

namespace zip {

// How the archive's parts move with the new data.
struct shift {
  std::int64_t data = 0;                              // how far the central directory moves
  std::int64_t cd = 0;                                // how much the central directory grows
  std::uint64_t added = 0;                            // members added
  std::int64_t records() const { return data + cd; }  // how far the end records move
};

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

// Moves a central record's local header offset by `delta`.
void move_offset(std::vector<unsigned char>& h, const member& m, std::int64_t delta,
                 const std::string& where);

// Writes what follows the central directory: the bytes before the end
// records, and the end records of the old archive, with the central
// directory's new place, size and member count, and the ZIP64 end record's
// new place in its locator; then the old comment, or `comment` in its place
// when it is given, and whatever followed the old comment.
void write_end_records(archive_writer& w, const reader& r, int in, const shift& s,
                       const std::vector<unsigned char>* comment = nullptr);

// What the locator of the rewritten archive says: where the ZIP64 end
// record then lies, counted as the old archive counted it (from the start
// of the file, or from `base`).
std::uint64_t moved_locator_offset(const layout& old, const shift& s);

}  // namespace zip
