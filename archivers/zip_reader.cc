#include "zip_reader.h"

#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "byte_block.h"
#include "decoders/decoder.h"
#include "failure.h"
#include "protocol/archivers.h"

namespace zip {

namespace {

using archiver::failure;

// The window on the central directory holds the largest record there can
// be: 46 fixed bytes and three fields of up to 65,535 bytes.
constexpr std::size_t window_size = 256 * 1024;
// The end record stands within its own length and the longest comment of
// the archive's end.
constexpr std::uint64_t end_search = end_len + 0xffff;

}  // namespace

std::optional<extra_field> find_extra(std::span<const unsigned char> block, std::uint16_t id) {
  std::size_t at = 0;
  while (at + 4 <= block.size()) {
    std::uint16_t field = get16(&block[at]);
    std::size_t size = get16(&block[at + 2]);
    if (at + 4 + size > block.size()) break;
    if (field == id) return extra_field{at + 4, size};
    at += 4 + size;
  }
  return std::nullopt;
}

std::string_view member::name() const {
  return {reinterpret_cast<const char*>(central.data()) + central_len,
          get16(&central[central::name_len])};
}

std::span<const unsigned char> member::central_extra() const {
  return std::span<const unsigned char>(central).subspan(
      central_len + get16(&central[central::name_len]), get16(&central[central::extra_len]));
}

bool member::special() const {
  std::string_view n = name();
  if (!n.empty() && (n.back() == '/' || n.back() == '\\')) return true;
  // The MS-DOS attribute bits live in the low byte whoever made the
  // archive; 0x10 marks a directory.
  if (external & 0x10) return true;
  // Systems that keep a Unix mode in the high half: Unix, OS X, BeOS,
  // Atari ST.
  switch (made_by >> 8) {
    case 3:
    case 5:
    case 16:
    case 19: {
      mode_t type = static_cast<mode_t>(external >> 16) & S_IFMT;
      return type != 0 && type != S_IFREG;
    }
    default:
      return false;
  }
}

reader::reader(int fd, std::uint64_t size, std::string what) : fd_(fd), what_(std::move(what)) {
  layout_.file_size = size;
  find_end_records();
  rewind();
}

void reader::read_at(std::uint64_t pos, unsigned char* out, std::size_t len) const {
  if (pos > layout_.file_size || len > layout_.file_size - pos)
    throw failure(what_ + ": damaged archive (a record runs past the end of the file)");
  while (len > 0) {
    ssize_t n = pread(fd_, out, len, static_cast<off_t>(pos));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) archiver::fail_errno(what_);
    if (n == 0) throw failure(what_ + ": the file got shorter while it was read");
    out += n;
    pos += static_cast<std::uint64_t>(n);
    len -= static_cast<std::size_t>(n);
  }
}

void reader::find_end_records() {
  const std::uint64_t size = layout_.file_size;
  if (size < end_len) throw failure(what_ + ": not a ZIP archive (too short)");
  const std::uint64_t tail_pos = size > end_search ? size - end_search : 0;
  archiver::byte_block tail(static_cast<std::size_t>(size - tail_pos));
  read_at(tail_pos, tail.data(), tail.size());

  // The end record whose comment runs exactly to the end of the file;
  // failing that, the last one whose comment fits, with bytes after it. A
  // second record that runs to the end (a copy inside the comment, or the
  // comment a copy of the record) leaves no way to tell which one the
  // archive's maker wrote. A record starts only where the signature's first
  // byte stands: the C library's vector search finds those, a few in a tail
  // of packed data, instead of a test at every byte.
  std::optional<std::size_t> found, loose;
  constexpr unsigned char sig_first = end_sig & 0xff;
  for (std::size_t left = tail.size() - end_len + 1;;) {
    const void* hit = memrchr(tail.data(), sig_first, left);
    if (!hit) break;
    const std::size_t i =
        static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - tail.data());
    left = i;
    if (get32(tail.data() + i) != end_sig) continue;
    std::size_t comment = get16(tail.data() + i + end::comment_len);
    if (i + end_len + comment == tail.size()) {
      if (found)
        throw failure(what_ + ": ambiguous archive (two end records run to the end of the file)");
      found = i;
    }
    if (!loose && i + end_len + comment <= tail.size()) loose = i;
  }
  if (!found) found = loose;
  if (!found) throw failure(what_ + ": not a ZIP archive (no end of central directory)");
  const unsigned char* e = tail.data() + *found;
  layout_.end_pos = tail_pos + *found;

  std::uint64_t disk = get16(e + end::disk), cd_disk = get16(e + end::cd_disk);
  std::uint64_t count = get16(e + end::count), disk_count = get16(e + end::disk_count);
  std::uint64_t cd_size = get32(e + end::cd_size), cd_offset = get32(e + end::cd_offset);
  layout_.count_is_16 = true;
  // Whether the central directory the end records give ends right at `end`,
  // its offset counted from the start of the ZIP part (after a prefix whose
  // offsets were never adjusted, or from the file's start).
  auto directory_ends_at = [&](std::uint64_t end) {
    return cd_size <= end && end - cd_size >= cd_offset &&
           central_directory_at(end - cd_size - cd_offset, end - cd_size, cd_size, count);
  };

  // A ZIP64 locator stands right before the end record. The same 20 bytes
  // can also be the tail of the last central record (a name ending in
  // them); the end record then needs no ZIP64 record, so when the
  // locator leads to none and the end record is complete, with a central
  // directory that ends right at it, those bytes are part of that
  // directory. Where both readings hold, they disagree about the members,
  // and the archive is refused.
  if (layout_.end_pos >= locator_len) {
    unsigned char loc[locator_len];
    read_at(layout_.end_pos - locator_len, loc, sizeof loc);
    if (get32(loc) == locator_sig) {
      const std::uint64_t locator_pos = layout_.end_pos - locator_len;
      const bool complete = disk != mark16 && cd_disk != mark16 && count != mark16 &&
                            disk_count != mark16 && cd_size != mark32 && cd_offset != mark32;
      const bool inside_central =
          complete && cd_size >= locator_len && directory_ends_at(layout_.end_pos);
      // The ZIP64 end record lies where the locator says, or, in an archive
      // whose offsets count from after a prefix, right before the locator.
      std::uint64_t stated = get64(loc + locator::offset);
      unsigned char rec[end64_len];
      auto fits = [&](std::uint64_t pos) {
        if (pos > locator_pos || locator_pos - pos < end64_len) return false;
        read_at(pos, rec, sizeof rec);
        if (get32(rec) != end64_sig) return false;
        std::uint64_t len = get64(rec + end64::record_size) + 12;
        return len >= end64_len && len <= locator_pos - pos;
      };
      std::string fault;
      std::uint64_t pos = stated;
      if (get32(loc + locator::disk) != 0 || get32(loc + locator::disks) > 1) {
        fault = ": split over several disks, not supported";
      } else if (!fits(pos)) {
        pos = locator_pos >= end64_len ? locator_pos - end64_len : 0;
        if (!fits(pos)) fault = ": damaged archive (no ZIP64 end record)";
      }
      if (fault.empty() && inside_central)
        throw failure(what_ +
                      ": ambiguous archive (its last central record ends in a ZIP64 locator)");
      if (!fault.empty() && !inside_central) throw failure(what_ + fault);
      if (fault.empty()) {
        layout_.has_zip64 = true;
        layout_.locator_pos = locator_pos;
        layout_.end64_pos = pos;
        layout_.locator_offset = stated;
        layout_.end64_len = get64(rec + end64::record_size) + 12;
        disk = get32(rec + end64::disk);
        cd_disk = get32(rec + end64::cd_disk);
        count = get64(rec + end64::count);
        disk_count = get64(rec + end64::disk_count);
        cd_size = get64(rec + end64::cd_size);
        cd_offset = get64(rec + end64::cd_offset);
        layout_.count_is_16 = false;
      }
    }
  }
  if (disk != 0 || cd_disk != 0 || disk_count != count)
    throw failure(what_ + ": split over several disks, not supported");
  if (count > max_members)
    throw failure(what_ + ": " + std::to_string(count) + " members, more than " +
                  std::to_string(max_members) + " are not handled");
  if (cd_size > max_central_size)
    throw failure(what_ + ": central directory of " + std::to_string(cd_size) +
                  " bytes, too large");
  layout_.count = count;
  layout_.cd_size = cd_size;
  cd_offset_ = cd_offset;

  // The central directory ends where the end records begin. Its offset
  // counts from the start of the file, or from the start of the ZIP part
  // of a file with a prefix whose offsets were never adjusted.
  const std::uint64_t cd_end = layout_.records_pos();
  if (directory_ends_at(cd_end)) {
    layout_.base = cd_end - cd_size - cd_offset;
    layout_.cd_pos = cd_end - cd_size;
    return;
  }
  if (cd_offset <= cd_end && cd_size <= cd_end - cd_offset &&
      central_directory_at(0, cd_offset, cd_size, count)) {
    layout_.base = 0;
    layout_.cd_pos = cd_offset;
    return;
  }
  throw failure(what_ +
                ": damaged archive (the central directory is not where the end record says)");
}

bool reader::central_directory_at(std::uint64_t base, std::uint64_t cd_pos, std::uint64_t cd_size,
                                  std::uint64_t count) const {
  if (cd_size == 0) return count == 0;
  // The first central record must be one, and point at a local header.
  if (cd_size < central_len) return false;
  unsigned char rec[central_len];
  read_at(cd_pos, rec, sizeof rec);
  if (get32(rec) != central_sig) return false;
  std::uint64_t offset = get32(rec + central::offset);
  if (offset != mark32) {
    unsigned char sig[4];
    if (base + offset > cd_pos || cd_pos - (base + offset) < sizeof sig) return false;
    read_at(base + offset, sig, sizeof sig);
    if (get32(sig) != local_sig) return false;
  }
  return true;
}

void reader::rewind() {
  if (buf_.empty()) buf_.resize(std::min<std::uint64_t>(window_size, layout_.cd_size));
  buf_pos_ = layout_.cd_pos;
  buf_len_ = 0;
  at_ = layout_.cd_pos;
  seen_ = 0;
}

const unsigned char* reader::take(std::size_t len) {
  const std::uint64_t cd_end = layout_.cd_pos + layout_.cd_size;
  if (at_ > cd_end || len > cd_end - at_)
    throw failure(what_ + ": damaged archive (a central record runs past the central directory)");
  if (at_ < buf_pos_ || at_ + len > buf_pos_ + buf_len_) {
    buf_pos_ = at_;
    buf_len_ = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), cd_end - at_));
    read_at(buf_pos_, buf_.data(), buf_len_);
  }
  const unsigned char* p = buf_.data() + (at_ - buf_pos_);
  return p;
}

bool reader::next(member& m) {
  const std::uint64_t cd_end = layout_.cd_pos + layout_.cd_size;
  if (at_ == cd_end) {
    bool counted = layout_.count_is_16 ? (seen_ & 0xffff) == layout_.count : seen_ == layout_.count;
    if (!counted)
      throw failure(what_ + ": damaged archive (the end record counts " +
                    std::to_string(layout_.count) + " members, the central directory holds " +
                    std::to_string(seen_) + ")");
    return false;
  }
  if (seen_ >= max_members)
    throw failure(what_ + ": more than " + std::to_string(max_members) +
                  " members are not handled");
  const unsigned char* h = take(central_len);
  if (get32(h) != central_sig)
    throw failure(what_ + ": damaged archive (central record " + std::to_string(seen_ + 1) +
                  " has no signature)");
  std::size_t len = central_len + get16(h + central::name_len) + get16(h + central::extra_len) +
                    get16(h + central::comment_len);
  h = take(len);
  m.index = seen_;
  m.central_pos = at_;
  m.central.assign(h, h + len);
  at_ += len;
  ++seen_;

  const unsigned char* c = m.central.data();
  m.made_by = get16(c + central::made_by);
  m.flags = get16(c + central::flags);
  m.method = get16(c + central::method);
  m.time = get16(c + central::time);
  m.date = get16(c + central::date);
  m.crc = get32(c + central::crc);
  m.external = get32(c + central::external);
  m.csize = get32(c + central::csize);
  m.usize = get32(c + central::usize);
  m.offset = get32(c + central::offset);
  std::uint32_t disk = get16(c + central::disk);
  m.usize_at = m.csize_at = m.offset_at = 0;

  const std::string where = what_ + ": member " + std::to_string(m.index + 1);
  if (m.usize == mark32 || m.csize == mark32 || m.offset == mark32 || disk == mark16) {
    auto extra = m.central_extra();
    auto z = find_extra(extra, zip64_extra);
    if (!z) throw failure(where + ": damaged archive (ZIP64 sizes missing)");
    std::size_t at = static_cast<std::size_t>(extra.data() - c) + z->data;
    std::size_t end = at + z->size;
    auto take64 = [&](std::uint64_t& value, std::size_t& where_at) {
      if (at + 8 > end) throw failure(where + ": damaged archive (ZIP64 extra too short)");
      value = get64(c + at);
      where_at = at;
      at += 8;
    };
    if (m.usize == mark32) take64(m.usize, m.usize_at);
    if (m.csize == mark32) take64(m.csize, m.csize_at);
    if (m.offset == mark32) take64(m.offset, m.offset_at);
    if (disk == mark16) {
      if (at + 4 > end) throw failure(where + ": damaged archive (ZIP64 extra too short)");
      disk = get32(c + at);
    }
  }
  if (disk != 0) throw failure(where + ": on another disk, not supported");
  check_local(m);
  return true;
}

void reader::check_local(member& m) {
  const std::string where = what_ + ": member " + std::to_string(m.index + 1);
  const layout& l = layout_;
  if (m.offset > l.cd_pos - l.base || l.cd_pos - l.base - m.offset < local_len)
    throw failure(where + ": damaged archive (local header outside the archive)");
  m.local_pos = l.base + m.offset;
  std::string_view name = m.name();
  std::vector<unsigned char> h(local_len + name.size());
  if (l.cd_pos - m.local_pos < h.size())
    throw failure(where + ": damaged archive (local header runs into the central directory)");
  read_at(m.local_pos, h.data(), h.size());
  if (get32(h.data()) != local_sig)
    throw failure(where + ": damaged archive (no local header where the central directory says)");
  std::size_t name_len = get16(&h[local::name_len]);
  std::size_t extra_len = get16(&h[local::extra_len]);
  if (name_len != name.size() || std::memcmp(&h[local_len], name.data(), name.size()) != 0)
    throw failure(where + ": damaged archive (local and central names differ)");
  m.local_flags = get16(&h[local::flags]);
  // Each program reads the method from a different record: the extractor
  // decodes by the central one, while the adder keeps the local header.
  if (get16(&h[local::method]) != m.method)
    throw failure(where + ": damaged archive (local and central methods differ)");
  // The two records must agree as well on the flag bits that change how
  // the method reads the data.
  const method_info* method = find_method(m.method);
  if (method && ((m.local_flags ^ m.flags) & method->flag_bits))
    throw failure(where + ": damaged archive (local and central flags differ)");
  m.local_len = local_len + name_len + extra_len;
  m.data_pos = m.local_pos + m.local_len;
  if (m.data_pos > l.cd_pos || m.csize > l.cd_pos - m.data_pos)
    throw failure(where + ": damaged archive (data runs into the central directory)");

  std::uint64_t crc = get32(&h[local::crc]);
  std::uint64_t csize = get32(&h[local::csize]), usize = get32(&h[local::usize]);
  if (csize == mark32 || usize == mark32) {
    std::vector<unsigned char> extra(extra_len);
    read_at(m.local_pos + local_len + name_len, extra.data(), extra.size());
    auto z = find_extra(extra, zip64_extra);
    if (!z) throw failure(where + ": damaged archive (ZIP64 sizes missing in the local header)");
    std::size_t at = z->data, end = z->data + z->size;
    if (usize == mark32 && at + 8 <= end) usize = get64(&extra[at]), at += 8;
    if (csize == mark32 && at + 8 <= end) csize = get64(&extra[at]), at += 8;
  }
  // A member written as a stream carries its sizes after the data; its
  // local header holds zeros or, from some producers, the sizes already.
  if (m.local_flags & flag_descriptor) {
    bool zeros = crc == 0 && csize == 0 && usize == 0;
    bool equal = crc == m.crc && csize == m.csize && usize == m.usize;
    bool partial = (crc == 0 || crc == m.crc) && (csize == 0 || csize == m.csize) &&
                   (usize == 0 || usize == m.usize);
    if (!zeros && !equal && !partial)
      throw failure(where + ": damaged archive (local and central sizes differ)");
    find_descriptor(m);
  } else {
    if (crc != m.crc || csize != m.csize || usize != m.usize)
      throw failure(where + ": damaged archive (local and central sizes differ)");
    m.descriptor_len = 0;
  }
}

void reader::find_descriptor(member& m) {
  // With or without its signature, with 32-bit or 64-bit sizes: a form
  // whose values are the central record's. An empty member's 64-bit form
  // also reads as the 32-bit one (its high halves are zeros), and so does
  // any whose sizes' high halves are zero and whose unpacked size is 0;
  // where more than one form fits, the one after which the next structure
  // begins is the descriptor, so that a member's span never leaves the
  // rest of its descriptor behind.
  const std::uint64_t room = layout_.cd_pos - m.data_end();
  unsigned char d[28] = {};
  std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(room, sizeof d));
  read_at(m.data_end(), d, have);
  auto matches = [&](std::size_t at, bool wide) {
    std::size_t len = at + (wide ? 20 : 12);
    if (len > have || get32(d + at) != m.crc) return std::size_t{0};
    std::uint64_t cs = wide ? get64(d + at + 4) : get32(d + at + 4);
    std::uint64_t us = wide ? get64(d + at + 12) : get32(d + at + 8);
    return cs == m.csize && us == m.usize ? len : std::size_t{0};
  };
  // What can follow a member's span: another member's local header, the
  // central directory (or the archive extra data record before it).
  auto structure_after = [&](std::size_t len) {
    if (len == room) return true;
    if (len + 4 > have) return false;
    const std::uint32_t sig = get32(d + len);
    return sig == local_sig || sig == central_sig || sig == extra_data_sig;
  };
  std::size_t forms[4] = {};
  std::size_t count = 0;
  if (have >= 4 && get32(d) == descriptor_sig)
    for (bool wide : {false, true})
      if (std::size_t len = matches(4, wide)) forms[count++] = len;
  for (bool wide : {false, true})
    if (std::size_t len = matches(0, wide)) forms[count++] = len;
  if (count == 0)
    throw failure(what_ + ": member " + std::to_string(m.index + 1) +
                  ": damaged archive (its data descriptor does not match the central directory)");
  std::size_t len = forms[0];
  for (std::size_t i = 0; i < count; ++i)
    if (structure_after(forms[i])) {
      len = forms[i];
      break;
    }
  m.descriptor_len = static_cast<std::uint32_t>(len);
}

std::optional<member> find_member(reader& r, std::string_view name) {
  std::optional<member> found;
  member m;
  r.rewind();
  while (r.next(m))
    if (!found && protocol::same_name(m.name(), name)) found = m;
  return found;
}

}  // namespace zip
