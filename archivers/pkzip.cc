// Puts the description back into a ZIP archive:
//
//   pkzip.exe -a ARCHIVE NAME
//
// replaces the data of the first member whose stored name is NAME without
// regard to case, or adds NAME when there is none. Every byte of the archive
// outside that member is carried over as it is: the prefix, the other
// members, the central records, the end records and the comment; only the
// offsets and counts that the change moves are set anew, where the archive
// keeps them. The member keeps its place, its name, its attributes and its
// method (stored or deflated; one packed by the early archivers goes back
// deflated, or stored), and its MS-DOS date and time words stay as
// stored whenever NAME is dated with what they stand for. When nothing
// changed the archive is not touched at all. Otherwise it is rewritten into
// a new file beside it that is flushed to disk and renamed over it, so it is
// always either the old or the new archive; the new one keeps the old one's
// owner and group, permission bits, extended attributes and times.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_stamp.h"
#include "zip_common.h"
#include "zip_data.h"
#include "zip_format.h"
#include "zip_reader.h"

namespace {

using archiver::failure;
using archiver::printable;
using namespace zip;

// The words of the member's new date and time, and the time they stand for.
struct dating {
  std::uint16_t date = 0, time = 0;
  bool changed = false;  // the words differ from the stored ones
  timespec mtime{};      // the description's last-write time
};

dating date_member(const member& m, const struct stat& desc) {
  dating d;
  d.mtime = desc.st_mtim;
  // The extractor dates the description with what the stored words stand
  // for; a description dated so keeps them, even words that name no real
  // moment, which no conversion back could give again.
  const platform::file_stamp stored = platform::stamp_of_dos(m.date, m.time);
  if (stored.mtime.tv_sec == d.mtime.tv_sec && d.mtime.tv_nsec == 0) {
    d.date = m.date;
    d.time = m.time;
    return d;
  }
  const platform::file_stamp now{d.mtime};
  d.date = platform::dos_date(now);
  d.time = platform::dos_time(now);
  d.changed = d.date != m.date || d.time != m.time;
  return d;
}

// The extra block of a record: where it starts, and where its length is.
struct extra_block {
  std::size_t at;
  std::size_t len_field;
};

extra_block local_extra(const std::vector<unsigned char>& h) {
  return {local_len + get16(&h[local::name_len]), local::extra_len};
}

extra_block central_extra(const std::vector<unsigned char>& h) {
  return {central_len + get16(&h[central::name_len]), central::extra_len};
}

std::span<unsigned char> block_of(std::vector<unsigned char>& h, extra_block b) {
  return std::span<unsigned char>(h).subspan(b.at, get16(&h[b.len_field]));
}

// Extra fields that hold a time of their own are set to the description's
// new time, so that extractors that prefer them agree with the words; one
// that can't hold it is dropped.
void align_time_extras(std::vector<unsigned char>& h, extra_block b, const timespec& t) {
  std::size_t at = 0;
  for (;;) {
    auto block = block_of(h, b);
    if (at + 4 > block.size()) return;
    const std::uint16_t id = get16(&block[at]);
    const std::size_t size = get16(&block[at + 2]);
    if (at + 4 + size > block.size()) return;
    unsigned char* data = &block[at + 4];
    bool keep = true;
    const bool fits32 = t.tv_sec >= 0 && t.tv_sec <= 0x7fffffff;
    if (id == unix_time_extra) {
      if (size >= 1 && (data[0] & 1)) {
        keep = size >= 5 && fits32;
        if (keep) put32(data + 1, static_cast<std::uint32_t>(t.tv_sec));
      }
    } else if (id == old_unix_extra) {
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
    const std::size_t from = b.at + at;
    h.erase(h.begin() + static_cast<std::ptrdiff_t>(from),
            h.begin() + static_cast<std::ptrdiff_t>(from + 4 + size));
    put16(&h[b.len_field], static_cast<std::uint16_t>(get16(&h[b.len_field]) - 4 - size));
  }
}

// Sets the sizes and CRC in a local header: in its fixed fields, and in its
// ZIP64 extra where it has one (which holds both sizes).
void set_local_sizes(std::vector<unsigned char>& h, const packed& p) {
  put32(&h[local::crc], p.crc);
  auto z = find_extra(block_of(h, local_extra(h)), zip64_extra);
  unsigned char* slots = z ? &h[local_extra(h).at + z->data] : nullptr;
  const std::size_t slot_len = z ? z->size : 0;
  if (get32(&h[local::usize]) != mark32)
    put32(&h[local::usize], static_cast<std::uint32_t>(p.usize));
  if (get32(&h[local::csize]) != mark32)
    put32(&h[local::csize], static_cast<std::uint32_t>(p.csize));
  if (slot_len >= 8) put64(slots, p.usize);
  if (slot_len >= 16) put64(slots + 8, p.csize);
}

// Sets the sizes and CRC in a central record: in the fixed fields, or in
// the ZIP64 extra for the fields that point there.
void set_central_sizes(std::vector<unsigned char>& h, const packed& p) {
  put32(&h[central::crc], p.crc);
  auto z = find_extra(block_of(h, central_extra(h)), zip64_extra);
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

// Moves a central record's local header offset by `delta`.
void move_offset(std::vector<unsigned char>& h, const member& m, std::int64_t delta,
                 const std::string& where) {
  const std::uint64_t moved = m.offset + static_cast<std::uint64_t>(delta);
  if (m.offset_at) {
    put64(&h[m.offset_at], moved);
  } else if (moved >= mark32) {
    throw failure(where + ": would need ZIP64 offsets, which it does not have, not changed");
  } else {
    put32(&h[central::offset], static_cast<std::uint32_t>(moved));
  }
}

// Writes the new archive front to back through a buffer, copying the
// unchanged stretches of the old one inside the kernel.
class archive_writer {
 public:
  explicit archive_writer(int fd) : fd_(fd) { buf_.reserve(1024 * 1024); }
  std::uint64_t pos() const { return pos_ + buf_.size(); }
  void put(const unsigned char* data, std::size_t len) {
    if (buf_.size() + len > buf_.capacity()) flush();
    if (len > buf_.capacity()) {
      archiver::write_at(fd_, data, len, pos_);
      pos_ += len;
      return;
    }
    buf_.insert(buf_.end(), data, data + len);
  }
  void put(const std::vector<unsigned char>& v) { put(v.data(), v.size()); }
  void copy(int in, std::uint64_t from, std::uint64_t len) {
    flush();
    while (len > 0) {
      const std::uint64_t n = std::min(len, writeback_chunk);
      archiver::copy_range(in, from, fd_, pos_, n);
      from += n;
      pos_ += n;
      len -= n;
      start_writeback();
    }
  }
  // Leaves room that is written later, through pwrite.
  void skip(std::uint64_t len) {
    flush();
    pos_ += len;
  }
  void flush() {
    archiver::write_at(fd_, buf_.data(), buf_.size(), pos_);
    pos_ += buf_.size();
    buf_.clear();
  }

 private:
  // The disk gets the new archive's data while the rest is still being
  // copied, so the flush before the rename has little left to wait for.
  static constexpr std::uint64_t writeback_chunk = 8 * 1024 * 1024;
  void start_writeback() {
    if (pos_ - written_back_ < writeback_chunk) return;
    // Only a hint: where the kernel can't, the final fsync does it all.
    sync_file_range(fd_, static_cast<off_t>(written_back_),
                    static_cast<off_t>(pos_ - written_back_), SYNC_FILE_RANGE_WRITE);
    written_back_ = pos_;
  }

  int fd_;
  std::uint64_t pos_ = 0;
  std::uint64_t written_back_ = 0;
  std::vector<unsigned char> buf_;
};

// Whether the member holds exactly what the file holds.
bool same_content(const reader& r, const member& m, int fd) {
  unpacker old(r, m);
  std::vector<unsigned char> a(64 * 1024), b(64 * 1024);
  if (lseek(fd, 0, SEEK_SET) < 0) archiver::fail_errno("cannot read the description");
  for (;;) {
    std::size_t n = old.read(a.data(), a.size());
    std::size_t got = 0;
    while (got < n) {
      ssize_t k = ::read(fd, b.data() + got, n - got);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) archiver::fail_errno("cannot read the description");
      if (k == 0) return false;
      got += static_cast<std::size_t>(k);
    }
    if (std::memcmp(a.data(), b.data(), n) != 0) return false;
    if (n == 0) {
      unsigned char extra;
      ssize_t k;
      while ((k = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {
      }
      return k == 0;
    }
  }
}

// The end records, from the old archive, with the central directory's new
// place, size and member count.
void write_end_records(archive_writer& w, const reader& r, int in, std::int64_t data_delta,
                       std::int64_t cd_delta, std::uint64_t added) {
  const layout& l = r.where();
  const std::string& where = r.what();
  const std::uint64_t new_cd_size = l.cd_size + static_cast<std::uint64_t>(cd_delta);
  const std::int64_t moved = data_delta + cd_delta;
  const std::uint64_t cd_end = l.cd_pos + l.cd_size;
  const std::uint64_t cd_offset = l.cd_pos - l.base;
  const std::uint64_t new_count = l.count + added;

  // Whatever stands between the central directory and the end records.
  w.copy(in, cd_end, l.records_pos() - cd_end);
  if (l.has_zip64) {
    std::vector<unsigned char> rec(static_cast<std::size_t>(l.end64_len));
    r.read_at(l.end64_pos, rec.data(), rec.size());
    put64(&rec[end64::cd_size], new_cd_size);
    put64(&rec[end64::cd_offset], cd_offset + static_cast<std::uint64_t>(data_delta));
    put64(&rec[end64::count], new_count);
    put64(&rec[end64::disk_count], new_count);
    w.put(rec);
    w.copy(in, l.end64_pos + l.end64_len, l.locator_pos - (l.end64_pos + l.end64_len));
    unsigned char loc[locator_len];
    r.read_at(l.locator_pos, loc, sizeof loc);
    put64(loc + locator::offset, get64(loc + locator::offset) + static_cast<std::uint64_t>(moved));
    w.put(loc, sizeof loc);
  }
  std::vector<unsigned char> end(static_cast<std::size_t>(l.file_size - l.end_pos));
  r.read_at(l.end_pos, end.data(), end.size());
  // A field of the end record set to its new value; one that holds the
  // ZIP64 mark keeps it, and a value too large for the field takes the mark
  // where the ZIP64 end record holds it.
  auto set = [&](std::size_t field, int bytes, std::uint64_t value) {
    const std::uint64_t mark = bytes == 4 ? mark32 : mark16;
    const std::uint64_t now = bytes == 4 ? get32(&end[field]) : get16(&end[field]);
    if (now == mark && l.has_zip64) return;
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
  set(end::cd_offset, 4, cd_offset + static_cast<std::uint64_t>(data_delta));
  if (added != 0) {
    set(end::count, 2, new_count);
    set(end::disk_count, 2, new_count);
  }
  w.put(end);
}

struct target {
  const char* path;
  std::string where;  // the archive's name in messages
  int dirfd;
  std::string base;  // its name in its directory
};

// Reads the new archive back as the next run will, before it takes the old
// one's place: its parts must lie where they were written, and every
// member must check out. Bytes carried over can read otherwise once the
// records around them moved (a stray end-record signature in a comment,
// say); such an archive is not put in place.
void check_rewrite(int fd, std::uint64_t size, const layout& old, std::int64_t data_delta,
                   std::int64_t cd_delta, std::uint64_t added, const target& t) {
  auto moved = [](std::uint64_t pos, std::int64_t by) {
    return pos + static_cast<std::uint64_t>(by);
  };
  const std::string refused = t.where + ": the rewritten archive would not read back as written";
  try {
    reader again(fd, size, t.where);
    const layout& l = again.where();
    if (l.base != old.base || l.cd_pos != moved(old.cd_pos, data_delta) ||
        l.cd_size != moved(old.cd_size, cd_delta) || l.count != old.count + added ||
        l.end_pos != moved(old.end_pos, data_delta + cd_delta) || l.has_zip64 != old.has_zip64 ||
        (l.has_zip64 && l.end64_pos != moved(old.end64_pos, data_delta + cd_delta)))
      throw failure(refused + ", not changed");
    member x;
    while (again.next(x)) {
    }
  } catch (const failure& e) {
    const std::string why = e.what();
    throw failure(why.starts_with(refused) ? why : refused + " (" + why + "), not changed");
  }
}

// Makes the new archive durable and puts it in place of the old one.
void put_in_place(archiver::temp_file& temp, int afd, const struct stat& ast, const target& t) {
  archiver::carry_attributes(afd, ast, temp.fd());
  if (fsync(temp.fd()) != 0) archiver::fail_errno(t.where + ": cannot flush the new archive");
  // Someone who replaced the archive meanwhile keeps their archive.
  struct stat now;
  if (fstatat(t.dirfd, t.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != ast.st_dev || now.st_ino != ast.st_ino)
    throw failure(t.where + ": was replaced while it was rewritten, not changed");
  temp.replace(t.base.c_str());
  if (fsync(t.dirfd) != 0) archiver::fail_errno(t.where + ": cannot flush its directory");
}

// How the description goes back. A stored or deflated member keeps its
// method. Neither program packs the early archivers' methods: such a
// member goes back deflated, as the second generation of archivers puts
// it, or stored where deflating does not make it smaller; it then needs
// version 2.0 to extract, and flag bits 1 and 2, which told the old method
// how it packed, are cleared.
struct put_back {
  std::uint16_t method;
  bool renewed;  // the method changed, and with it the version and flags
};

put_back put_back_as(const member& m, int dfd) {
  if (m.method == method_stored || m.method == method_deflated) return {m.method, false};
  const packed d = measure_deflated(dfd);
  return {d.csize < d.usize ? method_deflated : method_stored, true};
}

// Sets the method, version needed and flags of a local header or central
// record (whose fields lie at `needed`, `flags` and `method`).
void renew_method(std::vector<unsigned char>& h, std::size_t needed, std::size_t flags,
                  std::size_t method, const put_back& how) {
  if (!how.renewed) return;
  put16(&h[method], how.method);
  put16(&h[flags], get16(&h[flags]) & ~flag_method_options);
  const std::uint16_t version = get16(&h[needed]);
  if ((version & 0xff) < 20) put16(&h[needed], static_cast<std::uint16_t>((version & 0xff00) | 20));
}

void replace_member(reader& r, const member& m, int afd, const struct stat& ast, int dfd,
                    const struct stat& dst, const target& t) {
  const std::string what = t.where + ": " + printable(m.name());
  if (m.special()) throw failure(what + ": not a regular file, not changed");
  check_unpackable(r, m);
  const dating d = date_member(m, dst);

  const packed now = measure(dfd);
  if (now.usize == m.usize && now.crc == m.crc && !d.changed && d.date == m.date &&
      d.time == m.time && same_content(r, m, dfd)) {
    std::printf("unchanged %s in %s\n", printable(m.name()).c_str(), t.where.c_str());
    return;
  }

  // The new local header: the old one with the new date, sizes and CRC,
  // and the sizes in it rather than in a data descriptor.
  const put_back how = put_back_as(m, dfd);
  std::vector<unsigned char> lh(static_cast<std::size_t>(m.local_len));
  r.read_at(m.local_pos, lh.data(), lh.size());
  put16(&lh[local::flags], get16(&lh[local::flags]) & ~flag_descriptor);
  renew_method(lh, local::needed, local::flags, local::method, how);
  put16(&lh[local::date], d.date);
  put16(&lh[local::time], d.time);
  if (d.changed) align_time_extras(lh, local_extra(lh), d.mtime);

  archiver::temp_file temp(t.dirfd, "rewriting", 0600);
  archive_writer w(temp.fd());
  w.copy(afd, 0, m.local_pos);
  const std::uint64_t header_pos = w.pos();
  w.skip(lh.size());
  const packed p = pack(dfd, how.method, temp.fd(), header_pos + lh.size());
  set_local_sizes(lh, p);
  archiver::write_at(temp.fd(), lh.data(), lh.size(), header_pos);
  w.skip(p.csize);

  const std::uint64_t old_span = m.span_end() - m.local_pos;
  const std::int64_t delta =
      static_cast<std::int64_t>(lh.size() + p.csize) - static_cast<std::int64_t>(old_span);
  const layout& l = r.where();
  w.copy(afd, m.span_end(), l.cd_pos - m.span_end());

  // The central directory, record by record, with the offsets behind the
  // member moved and the member's own record brought up to date.
  const std::uint64_t span_start = m.offset, span_end = m.offset + old_span;
  std::int64_t cd_delta = 0;
  member x;
  r.rewind();
  while (r.next(x)) {
    if (x.index == m.index) {
      std::vector<unsigned char>& h = x.central;
      put16(&h[central::flags], get16(&h[central::flags]) & ~flag_descriptor);
      renew_method(h, central::needed, central::flags, central::method, how);
      put16(&h[central::date], d.date);
      put16(&h[central::time], d.time);
      if (d.changed) align_time_extras(h, central_extra(h), d.mtime);
      set_central_sizes(h, p);
      cd_delta = static_cast<std::int64_t>(h.size()) - static_cast<std::int64_t>(m.central.size());
    } else if ((x.offset >= span_start && x.offset < span_end) ||
               (x.offset < span_start && x.span_end() > m.local_pos)) {
      throw failure(what + ": overlaps another member, not changed");
    } else if (x.offset > span_start) {
      move_offset(x.central, x, delta, t.where);
    }
    w.put(x.central);
  }
  write_end_records(w, r, afd, delta, cd_delta, 0);
  w.flush();
  check_rewrite(temp.fd(), w.pos(), l, delta, cd_delta, 0, t);
  put_in_place(temp, afd, ast, t);
  std::printf("replaced %s in %s (%" PRIu64 " bytes)\n", printable(m.name()).c_str(),
              t.where.c_str(), p.usize);
}

void add_member(reader& r, int afd, const struct stat& ast, int dfd, const struct stat& dst,
                const char* name, const target& t) {
  const layout& l = r.where();
  const std::string_view n(name);
  const platform::file_stamp stamp{dst.st_mtim};
  const std::uint64_t offset = l.cd_pos - l.base;
  if (offset >= mark32)
    throw failure(t.where + ": would need ZIP64 offsets for a new member, not changed");

  std::vector<unsigned char> lh(local_len + n.size());
  put32(&lh[0], local_sig);
  put16(&lh[local::needed], 20);
  put16(&lh[local::method], method_deflated);
  put16(&lh[local::time], platform::dos_time(stamp));
  put16(&lh[local::date], platform::dos_date(stamp));
  put16(&lh[local::name_len], static_cast<std::uint16_t>(n.size()));
  std::memcpy(&lh[local_len], n.data(), n.size());

  archiver::temp_file temp(t.dirfd, "rewriting", 0600);
  archive_writer w(temp.fd());
  w.copy(afd, 0, l.cd_pos);
  const std::uint64_t header_pos = w.pos();
  w.skip(lh.size());
  const packed p = pack(dfd, method_deflated, temp.fd(), header_pos + lh.size());
  set_local_sizes(lh, p);
  archiver::write_at(temp.fd(), lh.data(), lh.size(), header_pos);
  w.skip(p.csize);
  const std::int64_t delta = static_cast<std::int64_t>(lh.size() + p.csize);

  member x;
  r.rewind();
  while (r.next(x)) w.put(x.central);
  std::vector<unsigned char> ch(central_len + n.size());
  put32(&ch[0], central_sig);
  put16(&ch[central::made_by], (3 << 8) | 20);  // Unix, so the mode below counts
  // From the version needed to the sizes, the central record repeats the
  // local header's fields in the same order.
  std::memcpy(&ch[central::needed], &lh[local::needed], local::name_len - local::needed);
  put16(&ch[central::name_len], static_cast<std::uint16_t>(n.size()));
  put16(&ch[central::extra_len], 0);
  put32(&ch[central::external], static_cast<std::uint32_t>(S_IFREG | 0644) << 16);
  put32(&ch[central::offset], static_cast<std::uint32_t>(offset));
  std::memcpy(&ch[central_len], n.data(), n.size());
  w.put(ch);
  write_end_records(w, r, afd, delta, static_cast<std::int64_t>(ch.size()), 1);
  w.flush();
  check_rewrite(temp.fd(), w.pos(), l, delta, static_cast<std::int64_t>(ch.size()), 1, t);
  put_in_place(temp, afd, ast, t);
  std::printf("added %s to %s (%" PRIu64 " bytes)\n", printable(n).c_str(), t.where.c_str(),
              p.usize);
}

void add(const char* archive, const char* name) {
  archiver::check_plain_name(name);
  struct stat ast;
  archiver::unique_fd afd = archiver::open_regular_file(archive, archiver::reach::by_own_name, ast);
  target t{archive, printable(archive), -1, {}};
  // access() grants root everything; a sysop who took the write bits away
  // still wants the archive left alone.
  if ((ast.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(archive, W_OK) != 0)
    throw failure(t.where + ": archive is read-only, not changed");

  struct stat dst;
  archiver::unique_fd dfd = archiver::open_regular_file(name, archiver::reach::by_own_name, dst);
  if (dst.st_dev == ast.st_dev && dst.st_ino == ast.st_ino)
    throw failure(t.where + ": is " + printable(name) + " itself, not changed");
  if (static_cast<std::uint64_t>(dst.st_size) > archiver::max_description_size)
    throw failure(printable(name) + ": " + std::to_string(dst.st_size) +
                  " bytes, too large for a description");

  std::string_view path(archive);
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string_view::npos ? "."
                    : slash == 0                    ? "/"
                                                    : std::string(path.substr(0, slash));
  t.base = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
  archiver::unique_fd dirfd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dirfd) archiver::fail_errno(printable(dir));
  t.dirfd = dirfd.get();

  reader r(afd.get(), static_cast<std::uint64_t>(ast.st_size), t.where);
  std::optional<member> found = find_member(r, name);
  if (found)
    replace_member(r, *found, afd.get(), ast, dfd.get(), dst, t);
  else
    add_member(r, afd.get(), ast, dfd.get(), dst, name, t);
}

}  // namespace

int main(int argc, char** argv) {
  return archiver::run_command(argc, argv, "-a",
                               "Puts the file NAME into the ZIP archive ARCHIVE, in place of the "
                               "first member of that name (without regard to case).",
                               add);
}
