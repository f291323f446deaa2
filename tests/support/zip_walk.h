#pragma once

// A small reader of ZIP structure for tests, independent of the archivers:
// it finds the end records, walks the central directory and gives each
// member's local header, data and data descriptor as the bytes that sit in
// the file. It decodes nothing it does not need, so two archives can be
// compared span by span, with only the offsets set aside.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support::zip_walk {

constexpr std::uint32_t local_sig = 0x04034b50;
constexpr std::uint32_t central_sig = 0x02014b50;
constexpr std::uint32_t end_sig = 0x06054b50;
constexpr std::uint32_t end64_sig = 0x06064b50;
constexpr std::uint32_t locator_sig = 0x07064b50;
constexpr std::uint32_t descriptor_sig = 0x08074b50;

// Little-endian field of n bytes at `at`.
inline std::uint64_t get(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

inline void put(std::string& b, std::size_t at, int n, std::uint64_t v) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xff);
}

struct member {
  std::string central;     // the whole central record: fixed part, name, extra, comment
  std::size_t local_at{};  // where its local header starts in the file
  std::string local;       // the local header with its name and extra
  std::string data;        // the data as stored (compressed, perhaps encrypted)
  std::string descriptor;  // the data descriptor, when flag bit 3 is set

  // From the central record, ZIP64 values resolved.
  std::uint16_t flags{}, method{}, time{}, date{};
  std::uint32_t crc{};
  std::uint64_t csize{}, usize{}, offset{};
  std::string name, extra, comment;
  // Where in `central` the local-header offset is kept (42, or inside the
  // ZIP64 extra), and its width.
  std::size_t offset_field{42};
  int offset_width{4};
};

struct archive {
  std::string error;            // why the walk stopped; empty when it went through
  std::string prefix;           // the bytes before the first member's local header
  std::int64_t bias{};          // where members sit minus where the central records say
  std::vector<member> members;  // in central-directory order
  std::string end;              // end record with the archive comment
  std::string end64;            // ZIP64 end record, empty when there is none
  std::string locator;          // ZIP64 end locator, empty when there is none
  std::uint64_t entries{};      // member count as the end records give it
  // Bytes that belong to no structure above, in file order, with their place.
  std::vector<std::pair<std::size_t, std::string>> gaps;
};

// Takes from the ZIP64 extra the eight-byte values of the central fields
// that hold all ones, in the order they are kept there; false when the
// extra does not hold them.
inline bool resolve_zip64(const std::string& extra, std::size_t extra_at, member& m, bool usize_ff,
                          bool csize_ff, bool offset_ff) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::uint16_t id = static_cast<std::uint16_t>(get(extra, at, 2));
    std::size_t len = get(extra, at + 2, 2);
    if (at + 4 + len > extra.size()) return false;
    if (id == 0x0001) {
      std::size_t p = at + 4;
      auto take = [&](std::uint64_t& v) {
        if (p + 8 > at + 4 + len) return false;
        v = get(extra, p, 8);
        p += 8;
        return true;
      };
      if (usize_ff && !take(m.usize)) return false;
      if (csize_ff && !take(m.csize)) return false;
      if (offset_ff) {
        m.offset_field = extra_at + p;
        m.offset_width = 8;
        if (!take(m.offset)) return false;
      }
      return true;
    }
    at += 4 + len;
  }
  return !(usize_ff || csize_ff || offset_ff);
}

inline archive walk(const std::string& b) {
  archive a;
  auto fail = [&](std::string why) {
    a.error = std::move(why);
    return a;
  };
  // The end record: the last signature whose comment reaches the end exactly.
  std::size_t end_at = std::string::npos;
  if (b.size() >= 22)
    for (std::size_t at = b.size() - 22;; --at) {
      if (get(b, at, 4) == end_sig && at + 22 + get(b, at + 20, 2) == b.size()) {
        end_at = at;
        break;
      }
      if (at == 0 || b.size() - at > 22 + 65535) break;
    }
  if (end_at == std::string::npos) return fail("no end record");
  a.end = b.substr(end_at);
  a.entries = get(b, end_at + 10, 2);
  std::uint64_t cd_size = get(b, end_at + 12, 4);
  std::uint64_t cd_offset = get(b, end_at + 16, 4);
  std::size_t cd_end = end_at;  // where the central directory must stop

  if (end_at >= 20 && get(b, end_at - 20, 4) == locator_sig) {
    std::size_t loc_at = end_at - 20;
    a.locator = b.substr(loc_at, 20);
    // The ZIP64 end record sits right before the locator.
    std::size_t e64 = std::string::npos;
    for (std::size_t at = loc_at >= 56 ? loc_at - 56 : 0; at + 56 <= loc_at; --at) {
      if (get(b, at, 4) == end64_sig && at + 12 + get(b, at + 4, 8) == loc_at) {
        e64 = at;
        break;
      }
      if (at == 0) break;
    }
    if (e64 == std::string::npos) return fail("ZIP64 locator without its end record");
    a.end64 = b.substr(e64, loc_at - e64);
    a.entries = get(b, e64 + 32, 8);
    cd_size = get(b, e64 + 40, 8);
    cd_offset = get(b, e64 + 48, 8);
    cd_end = e64;
  }
  if (cd_size > cd_end) return fail("central directory larger than the file");
  std::size_t cd_at = cd_end - cd_size;
  a.bias = static_cast<std::int64_t>(cd_at) - static_cast<std::int64_t>(cd_offset);

  std::vector<std::pair<std::size_t, std::size_t>> spans;  // [start, end) of every structure
  spans.emplace_back(cd_at, cd_end);
  spans.emplace_back(cd_end, b.size());
  std::size_t at = cd_at;
  for (std::uint64_t i = 0; i < a.entries; ++i) {
    if (at + 46 > cd_end || get(b, at, 4) != central_sig)
      return fail("central record " + std::to_string(i) + " at " + std::to_string(at));
    member m;
    std::size_t n = get(b, at + 28, 2), x = get(b, at + 30, 2), c = get(b, at + 32, 2);
    if (at + 46 + n + x + c > cd_end)
      return fail("central record " + std::to_string(i) + " runs over");
    m.central = b.substr(at, 46 + n + x + c);
    m.flags = static_cast<std::uint16_t>(get(b, at + 8, 2));
    m.method = static_cast<std::uint16_t>(get(b, at + 10, 2));
    m.time = static_cast<std::uint16_t>(get(b, at + 12, 2));
    m.date = static_cast<std::uint16_t>(get(b, at + 14, 2));
    m.crc = static_cast<std::uint32_t>(get(b, at + 16, 4));
    m.csize = get(b, at + 20, 4);
    m.usize = get(b, at + 24, 4);
    m.offset = get(b, at + 42, 4);
    m.name = b.substr(at + 46, n);
    m.extra = b.substr(at + 46 + n, x);
    m.comment = b.substr(at + 46 + n + x, c);
    if (!resolve_zip64(m.extra, 46 + n, m, m.usize == 0xffffffff, m.csize == 0xffffffff,
                       m.offset == 0xffffffff))
      return fail("ZIP64 extra of member " + std::to_string(i));
    at += m.central.size();

    std::int64_t local = static_cast<std::int64_t>(m.offset) + a.bias;
    if (local < 0 || static_cast<std::uint64_t>(local) + 30 > b.size() ||
        get(b, static_cast<std::size_t>(local), 4) != local_sig)
      return fail("local header of member " + std::to_string(i));
    m.local_at = static_cast<std::size_t>(local);
    std::size_t ln = get(b, m.local_at + 26, 2), lx = get(b, m.local_at + 28, 2);
    std::size_t data_at = m.local_at + 30 + ln + lx;
    if (data_at + m.csize > b.size()) return fail("data of member " + std::to_string(i));
    m.local = b.substr(m.local_at, 30 + ln + lx);
    m.data = b.substr(data_at, m.csize);
    std::size_t after = data_at + m.csize;
    if (m.flags & 8) {
      // Signature optional; sizes of four bytes, or eight for ZIP64.
      std::size_t p =
          after + 4 <= b.size() && get(b, after, 4) == descriptor_sig ? after + 4 : after;
      // Where both fit (an unpacked size of 0 reads either way), the one
      // after which a local header or the central directory begins.
      const bool narrow = p + 12 <= b.size() && get(b, p + 4, 4) == (m.csize & 0xffffffff) &&
                          get(b, p + 8, 4) == (m.usize & 0xffffffff) && get(b, p, 4) == m.crc;
      const bool wide = p + 20 <= b.size() && get(b, p + 4, 8) == m.csize &&
                        get(b, p + 12, 8) == m.usize && get(b, p, 4) == m.crc;
      auto structure_at = [&](std::size_t at) {
        return at + 4 <= b.size() && (get(b, at, 4) == local_sig || get(b, at, 4) == central_sig);
      };
      std::size_t len = 0;
      if (narrow && wide)
        len = structure_at(p + 20) && !structure_at(p + 12) ? 20 : 12;
      else if (narrow || wide)
        len = narrow ? 12 : 20;
      else
        return fail("data descriptor of member " + std::to_string(i));
      m.descriptor = b.substr(after, p - after + len);
      after = p + len;
    }
    spans.emplace_back(m.local_at, after);
    a.members.push_back(std::move(m));
  }
  if (at != cd_end) spans.emplace_back(at, cd_end);  // left in the directory: a gap of its own
  std::sort(spans.begin(), spans.end());
  std::size_t first = spans.front().first;
  a.prefix = b.substr(0, first);
  std::size_t reached = first;
  for (const auto& [s, e] : spans) {
    if (s > reached) a.gaps.emplace_back(reached, b.substr(reached, s - reached));
    if (s < reached) return fail("structures overlap at " + std::to_string(s));
    reached = std::max(reached, e);
  }
  return a;
}

// A central record with its local-header offset set to zero, for comparing
// records of archives where members moved.
inline std::string central_without_offset(const member& m) {
  std::string r = m.central;
  put(r, m.offset_field, m.offset_width, 0);
  return r;
}

// An extra field with the values of its ZIP64 field (0x0001) zeroed: the
// sizes and offset that live there may change with the data.
inline std::string extra_without_zip64(std::string extra) {
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    std::size_t len = get(extra, at + 2, 2);
    if (get(extra, at, 2) == 0x0001)
      for (std::size_t i = at + 4; i < at + 4 + len && i < extra.size(); ++i) extra[i] = 0;
    at += 4 + len;
  }
  return extra;
}

// The end records with the central directory's offset (and the ZIP64 end
// record's offset in the locator) zeroed.
inline std::string end_without_offset(std::string end) {
  if (end.size() >= 20) put(end, 16, 4, 0);
  return end;
}
inline std::string end64_without_offset(std::string end64) {
  if (end64.size() >= 56) put(end64, 48, 8, 0);
  return end64;
}
inline std::string locator_without_offset(std::string locator) {
  if (locator.size() >= 16) put(locator, 8, 8, 0);
  return locator;
}

}  // namespace test_support::zip_walk
