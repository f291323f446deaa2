/*
 * Edits ZIP records held as raw bytes, finding each variable part from the lengths in the record
 * itself, so that one edit can follow another with no state kept between them but the bytes. Two
 * orders matter. A new local header needs its sizes and CRC before the central record is copied
 * from it, and an offset slot noted by the reader holds good only until a time field in front of
 * it is dropped. The end record and the ZIP64 end record are set from the same kind of place,
 * since the first may hold only marks for values the second gives in full.
 */
#include "zip_records.h"

#include <algorithm>
#include <cstring>

#include "failure.h"

namespace zip {

using archiver::failure;

extra_block local_extra(const std::vector<unsigned char>& h) {
  return {local_len + get16(&h[local::name_len]), local::extra_len};
}

extra_block central_extra(const std::vector<unsigned char>& h) {
  return {central_len + get16(&h[central::name_len]), central::extra_len};
}

namespace {

// The span is a view of `h` and goes stale once `h` is erased from or grows. The length is taken
// from the record unchecked, so the record must be whole.
std::span<unsigned char> block_of(std::vector<unsigned char>& h, extra_block b) {
  return std::span<unsigned char>(h).subspan(b.at, get16(&h[b.len_field]));
}

}  // namespace

void align_time_extras(std::vector<unsigned char>& h, extra_block b, const timespec& t) {
  std::size_t at = 0;
  for (;;) {
    // Taken anew on each turn, because dropping a field moves the bytes and shortens the block.
    auto block = block_of(h, b);
    if (at + 4 > block.size()) return;
    const std::uint16_t id = get16(&block[at]);
    const std::size_t size = get16(&block[at + 2]);
    if (at + 4 + size > block.size()) return;
    unsigned char* data = &block[at + 4];
    bool keep = true;
    const bool fits32 = t.tv_sec >= 0 && t.tv_sec <= 0x7fffffff;
    if (id == unix_time_extra) {
      // Bit 0 says that a modification time is present, right after this flag byte. Without it the
      // field holds no time to correct and stays as it is.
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
      // A field without tag 1 runs off the end of this loop with `keep` still true, and so stays
      // unchanged.
      while (keep && a + 4 <= size) {
        std::uint16_t tag = get16(data + a), tsize = get16(data + a + 2);
        if (a + 4 + tsize > size) {
          keep = false;
        } else if (tag == 1) {
          // Counted from 1601, an earlier time would be negative. Time 0, the start of 1970,
          // becomes 116444736000000000. Only the first of the three times is written.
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
    // `at` does not advance here: the next field has slid down to this very place. What follows
    // the block in the record, such as a central record's comment, moves down with it.
    const std::size_t from = b.at + at;
    h.erase(h.begin() + static_cast<std::ptrdiff_t>(from),
            h.begin() + static_cast<std::ptrdiff_t>(from + 4 + size));
    // The four bytes of id and size go too: dropping a field of 9 data bytes from a block of 20
    // leaves 7.
    put16(&h[b.len_field], static_cast<std::uint16_t>(get16(&h[b.len_field]) - 4 - size));
  }
}

void set_local_sizes(std::vector<unsigned char>& h, const packed& p) {
  put32(&h[local::crc], p.crc);
  auto z = find_extra(block_of(h, local_extra(h)), zip64_extra);
  unsigned char* slots = z ? &h[local_extra(h).at + z->data] : nullptr;
  const std::size_t slot_len = z ? z->size : 0;
  // A fixed field that holds the mark keeps it, since the mark sends readers to the ZIP64 slot set
  // below.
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
  // Slots exist only for the fixed fields that hold the mark, in the order size, packed size,
  // offset. So `slot` advances only when one is used: if only the packed size is marked, it is in
  // the first slot. The calls to `set` must keep that order.
  std::size_t slot = z ? central_extra(h).at + z->data : 0;
  const std::size_t end = z ? slot + z->size : 0;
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

void move_offset(std::vector<unsigned char>& h, const member& m, std::uint64_t offset,
                 const std::string& where) {
  // 0 can stand for "no slot" because the record's signature is there. The position was found in
  // the record as read, so call this before a field ahead of the ZIP64 extra is dropped. Without a
  // slot, an offset equal to the mark is refused too, as it would read as a pointer to ZIP64.
  if (m.offset_at) {
    put64(&h[m.offset_at], offset);
  } else if (offset >= mark32) {
    throw failure(where + ": would need ZIP64 offsets, which it does not have, not changed");
  } else {
    put32(&h[central::offset], static_cast<std::uint32_t>(offset));
  }
}

void renew_method(std::vector<unsigned char>& h, record_kind kind, std::uint16_t method) {
  const bool local = kind == record_kind::local;
  const std::size_t needed = local ? local::needed : central::needed;
  const std::size_t flags = local ? local::flags : central::flags;
  put16(&h[local ? local::method : central::method], method);
  put16(&h[flags], get16(&h[flags]) & ~flag_method_options);
  const std::uint16_t version = get16(&h[needed]);
  // Only the low byte is the version, so the high byte is carried over: 0x030a becomes 0x0314,
  // while 0x002d stays.
  if ((version & 0xff) < 20) put16(&h[needed], static_cast<std::uint16_t>((version & 0xff00) | 20));
}

void set_dating(std::vector<unsigned char>& h, record_kind kind, std::uint16_t date,
                std::uint16_t time) {
  const bool local = kind == record_kind::local;
  const std::size_t flags = local ? local::flags : central::flags;
  put16(&h[flags], get16(&h[flags]) & ~flag_descriptor);
  put16(&h[local ? local::date : central::date], date);
  put16(&h[local ? local::time : central::time], time);
}

std::vector<unsigned char> new_local_header(std::string_view name, std::uint16_t date,
                                            std::uint16_t time) {
  // The vector starts zeroed, which leaves the flags, CRC, sizes and extra length at 0. The name
  // must fit a 16-bit length.
  std::vector<unsigned char> h(local_len + name.size());
  put32(&h[0], local_sig);
  put16(&h[local::needed], 20);
  put16(&h[local::method], method_deflated);
  put16(&h[local::time], time);
  put16(&h[local::date], date);
  put16(&h[local::name_len], static_cast<std::uint16_t>(name.size()));
  std::memcpy(&h[local_len], name.data(), name.size());
  return h;
}

std::vector<unsigned char> new_central_record(const std::vector<unsigned char>& local_header,
                                              std::uint32_t offset) {
  const std::size_t name_len = get16(&local_header[local::name_len]);
  std::vector<unsigned char> h(central_len + name_len);
  put32(&h[0], central_sig);
  put16(&h[central::made_by], (3 << 8) | 20);  // Unix, so the mode below counts
  // From the version needed to the sizes, the central record repeats the
  // local header's fields in the same order.
  std::memcpy(&h[central::needed], &local_header[local::needed], local::name_len - local::needed);
  put16(&h[central::name_len], static_cast<std::uint16_t>(name_len));
  put16(&h[central::extra_len], 0);
  // The high half holds the Unix mode, giving 0x81A40000.
  put32(&h[central::external], static_cast<std::uint32_t>(S_IFREG | 0644) << 16);
  put32(&h[central::offset], offset);
  std::memcpy(&h[central_len], &local_header[local_len], name_len);
  return h;
}

void place_directory(unsigned char (&rec)[end64_len], const directory_place& d) {
  put64(&rec[end64::cd_size], d.cd_size);
  put64(&rec[end64::cd_offset], d.cd_offset);
  if (d.count_changed) {
    put64(&rec[end64::count], d.count);
    put64(&rec[end64::disk_count], d.count);
  }
}

void place_directory(std::vector<unsigned char>& end, const directory_place& d, bool has_zip64,
                     const std::string& where) {
  // A field set to its new value; one that holds the ZIP64 mark keeps it,
  // and a value too large for the field takes the mark where the ZIP64 end
  // record holds it.
  auto set = [&](std::size_t field, int bytes, std::uint64_t value) {
    const std::uint64_t mark = bytes == 4 ? mark32 : mark16;
    const std::uint64_t now = bytes == 4 ? get32(&end[field]) : get16(&end[field]);
    // The mark stays even if the new value would fit, since the ZIP64 end record gives the real
    // one. Without ZIP64 records the same bits are a plain value and get replaced.
    if (now == mark && has_zip64) return;
    // The mark itself counts as too large: without ZIP64 records a changed count of 65534 is
    // stored, but 65535 is refused.
    if (value >= mark) {
      if (!has_zip64)
        throw failure(where +
                      ": would need ZIP64 end records, which it does not have, not changed");
      value = mark;
    }
    if (bytes == 4)
      put32(&end[field], static_cast<std::uint32_t>(value));
    else
      put16(&end[field], static_cast<std::uint16_t>(value));
  };
  set(end::cd_size, 4, d.cd_size);
  set(end::cd_offset, 4, d.cd_offset);
  // A count left as it was stays as stored, even one that an archive of
  // more members than the field holds gives only in part.
  if (d.count_changed) {
    set(end::count, 2, d.count);
    set(end::disk_count, 2, d.count);
  }
}

void set_comment_length(std::vector<unsigned char>& end, std::size_t len) {
  put16(&end[end::comment_len], static_cast<std::uint16_t>(len));
}

// With base 1000 and the old record at 5000, a locator saying 5000 counts from the file start, so
// a new place of 6000 is given as 6000. One saying 4000 counts from the base, and gets 5000.
std::uint64_t locator_offset(const layout& old, std::uint64_t end64_pos) {
  // A locator that pointed neither way gets the true place, counted as the
  // archive's other offsets count.
  return old.locator_offset == old.end64_pos ? end64_pos : end64_pos - old.base;
}

}  // namespace zip
