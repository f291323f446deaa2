/*
 * Patches ZIP headers held as byte vectors and writes the end records of a rewritten archive. The
 * header functions find the extra block from the name length, then overwrite fields where they
 * lie; only align_time_extras can shorten a record. Sizes and offsets go to the 32-bit field or,
 * where that holds the ZIP64 mark, to the ZIP64 extra. write_end_records derives the new values
 * from the old layout and a shift, and refuses a change that would need ZIP64 records the archive
 * lacks.
 */
#include "zip_patch.h"

#include <algorithm>

#include "zip_comment.h"
#include "zip_common.h"

namespace zip {

using archiver::failure;

// The name follows the fixed part and the extra block follows the name: with a 5-byte name, a
// local block starts at 30 + 5 = 35.
extra_block local_extra(const std::vector<unsigned char>& h) {
  return {local_len + get16(&h[local::name_len]), local::extra_len};
}

extra_block central_extra(const std::vector<unsigned char>& h) {
  return {central_len + get16(&h[central::name_len]), central::extra_len};
}

namespace {

std::span<unsigned char> block_of(std::vector<unsigned char>& h, extra_block b) {
  return std::span<unsigned char>(h).subspan(b.at, get16(&h[b.len_field]));
}

}  // namespace

void align_time_extras(std::vector<unsigned char>& h, extra_block b, const timespec& t) {
  std::size_t at = 0;
  for (;;) {
    // Taken anew on each turn, because the erase below moves the bytes and changes the length.
    auto block = block_of(h, b);
    if (at + 4 > block.size()) return;
    const std::uint16_t id = get16(&block[at]);
    const std::size_t size = get16(&block[at + 2]);
    if (at + 4 + size > block.size()) return;
    unsigned char* data = &block[at + 4];
    bool keep = true;
    // The Unix fields hold signed 32-bit seconds, so a time before 1970 or after January 2038 does
    // not fit and the field is dropped.
    const bool fits32 = t.tv_sec >= 0 && t.tv_sec <= 0x7fffffff;
    if (id == unix_time_extra) {
      // Bit 0 of the flags byte says that a modification time follows, as the first of the times.
      // Without it the field has nothing to align and stays.
      if (size >= 1 && (data[0] & 1)) {
        keep = size >= 5 && fits32;
        if (keep) put32(data + 1, static_cast<std::uint32_t>(t.tv_sec));
      }
    } else if (id == old_unix_extra || id == pkware_unix_extra) {
      // Both begin with the access time and the modification time.
      keep = size >= 8 && fits32;
      if (keep) put32(data + 4, static_cast<std::uint32_t>(t.tv_sec));
    } else if (id == ntfs_extra) {
      // Four reserved bytes, then tagged attributes; tag 1 holds the
      // modification, access and creation times in 100 ns since 1601.
      std::size_t a = 4;
      keep = size >= 4;
      while (keep && a + 4 <= size) {
        std::uint16_t tag = get16(data + a), tsize = get16(data + a + 2);
        if (a + 4 + tsize > size) {
          keep = false;
        } else if (tag == 1) {
          // The three times take 8 bytes each, modification first. 1601 lies 11644473600 seconds
          // before 1970, so a time of 0 is stored as 116444736000000000.
          keep = tsize >= 24 && t.tv_sec >= -11644473600;
          if (keep)
            put64(data + a + 4, static_cast<std::uint64_t>(t.tv_sec + 11644473600) * 10000000u +
                                    static_cast<std::uint64_t>(t.tv_nsec / 100));
          break;
        }
        a += 4 + tsize;
      }
    }
    if (keep) {
      at += 4 + size;
      continue;
    }
    // Drops the 4-byte field header with its data and lowers the block length to match: 20 bytes
    // less a field of size 5 leaves 11. `at` stays, since the next field has slid into this place.
    const std::size_t from = b.at + at;
    h.erase(h.begin() + static_cast<std::ptrdiff_t>(from),
            h.begin() + static_cast<std::ptrdiff_t>(from + 4 + size));
    put16(&h[b.len_field], static_cast<std::uint16_t>(get16(&h[b.len_field]) - 4 - size));
  }
}

void set_local_sizes(std::vector<unsigned char>& h, const packed& p) {
  put32(&h[local::crc], p.crc);
  auto z = find_extra(block_of(h, local_extra(h)), zip64_extra);
  unsigned char* slots = z ? &h[local_extra(h).at + z->data] : nullptr;
  const std::size_t slot_len = z ? z->size : 0;
  // A marked field keeps its mark, as its value goes into the ZIP64 slots: unpacked size first,
  // then packed size.
  if (get32(&h[local::usize]) != mark32)
    put32(&h[local::usize], static_cast<std::uint32_t>(p.usize));
  if (get32(&h[local::csize]) != mark32)
    put32(&h[local::csize], static_cast<std::uint32_t>(p.csize));
  if (slot_len >= 8) put64(slots, p.usize);
  if (slot_len >= 16) put64(slots + 8, p.csize);
}

void set_central_sizes(std::vector<unsigned char>& h, const packed& p) {
  put32(&h[central::crc], p.crc);
  auto z = find_extra(block_of(h, central_extra(h)), zip64_extra);
  std::size_t slot = z ? central_extra(h).at + z->data : 0;
  const std::size_t end = z ? slot + z->size : 0;
  // A central ZIP64 extra holds only the marked fields, in a fixed order, so `slot` advances only
  // when one is used. With csize alone marked, its value is in the first slot. The calls below
  // must therefore keep usize before csize.
  auto set = [&](std::size_t field, std::uint64_t value) {
    if (get32(&h[field]) != mark32) {
      put32(&h[field], static_cast<std::uint32_t>(value));
    } else {
      if (!z || slot + 8 > end) throw failure("damaged archive (ZIP64 sizes missing)");
      put64(&h[slot], value);
      slot += 8;
    }
  };
  set(central::usize, p.usize);
  set(central::csize, p.csize);
}

void move_offset(std::vector<unsigned char>& h, const member& m, std::int64_t delta,
                 const std::string& where) {
  // A negative delta works through unsigned wraparound: 100 moved by -20 gives 80.
  const std::uint64_t moved = m.offset + static_cast<std::uint64_t>(delta);
  // The reader noted this position in the record, 0 meaning the fixed field, so the ZIP64 extra in
  // `h` must still lie where it was read.
  if (m.offset_at) {
    put64(&h[m.offset_at], moved);
  } else if (moved >= mark32) {
    throw failure(where + ": would need ZIP64 offsets, which it does not have, not changed");
  } else {
    put32(&h[central::offset], static_cast<std::uint32_t>(moved));
  }
}

std::uint64_t moved_locator_offset(const layout& old, const shift& s) {
  // With base 100, the old record at 1100, a stated offset of 1000 and a move of 50, the result is
  // 1150 - 100 = 1050.
  const std::uint64_t end64_pos = old.end64_pos + static_cast<std::uint64_t>(s.records());
  // A locator that pointed neither way gets the true place, counted as the
  // archive's other offsets count.
  return old.locator_offset == old.end64_pos ? end64_pos : end64_pos - old.base;
}

void write_end_records(archive_writer& w, const reader& r, int in, const shift& s,
                       const std::vector<unsigned char>* comment) {
  const layout& l = r.where();
  const std::string& where = r.what();
  const std::uint64_t new_cd_size = l.cd_size + static_cast<std::uint64_t>(s.cd);
  const std::uint64_t cd_end = l.cd_pos + l.cd_size;
  const std::uint64_t cd_offset = l.cd_pos - l.base;
  const std::uint64_t new_count = l.count + s.added;

  // Whatever stands between the central directory and the end records.
  w.copy(in, cd_end, l.records_pos() - cd_end);
  if (l.has_zip64) {
    // The fixed fields; the extensible data after them, of whatever length
    // the record states, is carried like any other stretch of the archive.
    unsigned char rec[end64_len];
    r.read_at(l.end64_pos, rec, sizeof rec);
    put64(&rec[end64::cd_size], new_cd_size);
    put64(&rec[end64::cd_offset], cd_offset + static_cast<std::uint64_t>(s.data));
    put64(&rec[end64::count], new_count);
    put64(&rec[end64::disk_count], new_count);
    w.put(rec, sizeof rec);
    // Runs up to the locator, so the locator again lands right before the end record, where the
    // reader looks for it.
    w.copy(in, l.end64_pos + end64_len, l.locator_pos - (l.end64_pos + end64_len));
    unsigned char loc[locator_len];
    r.read_at(l.locator_pos, loc, sizeof loc);
    put64(loc + locator::offset, moved_locator_offset(l, s));
    w.put(loc, sizeof loc);
  }
  // Holds the end record, its comment and any bytes after it, up to the end of the file.
  std::vector<unsigned char> end(static_cast<std::size_t>(l.file_size - l.end_pos));
  r.read_at(l.end_pos, end.data(), end.size());
  // A field of the end record set to its new value; one that holds the
  // ZIP64 mark keeps it, and a value too large for the field takes the mark
  // where the ZIP64 end record holds it.
  auto set = [&](std::size_t field, int bytes, std::uint64_t value) {
    const std::uint64_t mark = bytes == 4 ? mark32 : mark16;
    const std::uint64_t now = bytes == 4 ? get32(&end[field]) : get16(&end[field]);
    if (now == mark && l.has_zip64) return;
    // A value equal to the mark can't stand in the field either, as it would read as the mark:
    // 65,534 members plus one already need ZIP64.
    if (value >= mark) {
      if (!l.has_zip64)
        throw failure(where +
                      ": would need ZIP64 end records, which it does not have, not changed");
      value = mark;
    }
    if (bytes == 4)
      put32(&end[field], static_cast<std::uint32_t>(value));
    else
      put16(&end[field], static_cast<std::uint16_t>(value));
  };
  set(end::cd_size, 4, new_cd_size);
  set(end::cd_offset, 4, cd_offset + static_cast<std::uint64_t>(s.data));
  // With nothing added the counts stay untouched. Otherwise an archive of exactly 65,535 members
  // without ZIP64 would be refused by `set`.
  if (s.added != 0) {
    set(end::count, 2, new_count);
    set(end::disk_count, 2, new_count);
  }
  if (comment) {
    const std::uint64_t after = after_comment_pos(r);
    // The length field has 16 bits, so `comment` must not exceed 65,535 bytes.
    put16(&end[end::comment_len], static_cast<std::uint16_t>(comment->size()));
    w.put(end.data(), end_len);
    w.put(*comment);
    w.copy(in, after, l.file_size - after);
    return;
  }
  w.put(end);
}

}  // namespace zip
