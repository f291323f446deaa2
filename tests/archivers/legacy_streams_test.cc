// The decoders of the early methods on small streams made here, for what
// the real archives do not show: imploded data with flags 2 and 4 (and
// with the other rule for the shortest match), matches reaching before the
// start, a length of 63 with its extra byte, shrunk codes of 13 bits and a
// code naming a slot a partial clear has just freed, a reduced member with
// a one-entry follower set, DLE 0 and an overlapping copy, and data cut
// short or running on past the stated size. The encoders here are test-only; the streams of shrink
// and implode are checked against Info-ZIP unzip and 7z as well.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archivers/decoders/decoder.h"
#include "tests/support/files.h"
#include "tests/support/legacy_encoders.h"
#include "tests/support/shell.h"
#include "tests/support/zip_walk.h"
#include "zip_checks.h"

namespace {

namespace zw = test_support::zip_walk;
using namespace zip_checks;
using namespace test_support::legacy;
using test_support::temp_dir;
using test_support::write_file;

// --- running them ----------------------------------------------------------

class memory_source final : public zip::packed_source {
 public:
  explicit memory_source(const std::string& s) : s_(s) {}
  std::size_t read(unsigned char* buf, std::size_t len) override {
    std::size_t n = std::min(len, s_.size() - at_);
    std::copy_n(s_.data() + at_, n, buf);
    at_ += n;
    return n;
  }

 private:
  const std::string& s_;
  std::size_t at_ = 0;
};

std::string decode(std::uint16_t method, std::uint16_t flags, const std::string& packed,
                   std::size_t usize, unsigned reading = 0) {
  memory_source in(packed);
  zip::packing p{.method = method, .flags = flags, .usize = usize, .reading = reading};
  std::unique_ptr<zip::decoder> d = zip::find_method(method)->make(in, p);
  std::string out;
  unsigned char buf[777];  // an odd size, so that strings and copies straddle reads
  while (std::size_t n = d->read(buf, sizeof buf)) out.append(reinterpret_cast<char*>(buf), n);
  return out;
}

std::uint32_t crc_of(const std::string& s) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(s.data()), static_cast<uInt>(s.size())));
}

std::string le(std::uint64_t v, int n) {
  std::string s(static_cast<std::size_t>(n), '\0');
  zw::put(s, 0, n, v);
  return s;
}

// What a member's records say of its data.
struct stated {
  std::uint32_t crc;
  std::uint64_t usize;
};

// An archive of one member, DATA.TXT, holding the packed stream.
std::string archive_of(std::uint16_t method, std::uint16_t flags, stated st,
                       const std::string& packed, const std::string& name = "DATA.TXT") {
  const std::string fields = le(10, 2) + le(flags, 2) + le(method, 2) + le(0, 2) + le(0x1e6e, 2) +
                             le(st.crc, 4) + le(packed.size(), 4) + le(st.usize, 4) +
                             le(name.size(), 2) + le(0, 2);
  const std::string local = le(zw::local_sig, 4) + fields + name;
  const std::string central = le(zw::central_sig, 4) + le(10, 2) + fields + le(0, 2) + le(0, 2) +
                              le(0, 2) + le(0, 4) + le(0, 4) + name;
  const std::size_t cd = local.size() + packed.size();
  return local + packed + central + le(zw::end_sig, 4) + le(0, 4) + le(1, 2) + le(1, 2) +
         le(central.size(), 4) + le(cd, 4) + le(0, 2);
}

std::string archive_of(std::uint16_t method, std::uint16_t flags, const std::string& data,
                       const std::string& packed, const std::string& name = "DATA.TXT") {
  return archive_of(method, flags, stated{crc_of(data), data.size()}, packed, name);
}

// Text of a few kilobytes from a small alphabet without 'a', so that runs
// of 'a' after it make strings of their own.
std::string text(std::size_t n, std::uint32_t seed) {
  static const char words[][8] = {"the ", "board ", "sysop ", "files ", "upload ",
                                  "zip ", "\r\n",   "door ",  "node ",  "BBS "};
  std::string s;
  while (s.size() < n) {
    seed = seed * 1103515245 + 12345;
    s += words[(seed >> 16) % 10];
    if ((seed >> 8) % 7 == 0) s += static_cast<char>('0' + (seed >> 4) % 10);
  }
  return s;
}

struct stream_case {
  const char* name;
  std::uint16_t method, flags;
  std::string data, packed;
  bool by_unzip, by_7z;  // which of them decode it too
};

std::vector<stream_case> cases() {
  std::vector<stream_case> v;
  // Implode: each flag combination; matches reaching before the start, an
  // overlapping copy, and lengths of 63 and more with their extra byte.
  const std::vector<token> matches = {copy(20, 100),  lit('d'),  lit('i'),  lit('z'),
                                      copy(40, 3),    lit('\r'), lit('\n'), copy(300, 6),
                                      copy(66, 7000), lit(144)};
  for (std::uint16_t flags : {0, 2, 4, 6}) {
    const unsigned min = flags & 4 ? 3 : 2;
    std::vector<token> t = matches;
    if (!(flags & 2)) t[8] = copy(66, 4000);  // within a 4 KiB window
    v.push_back({"implode", 6, flags, expand(t), implode(t, flags, min), true, true});
  }
  // Reduce: every factor; a one-entry set (whose index still takes a bit),
  // DLE 0, an overlapping copy, a copy from before the start, and a length
  // at the field's maximum with its extra byte.
  const follower_sets sets = {{0, "x"},
                              {'x', "y"},
                              {'y', std::string(1, '\x90')},
                              {'z', "abcdefghijklmnopqrstuvwxyz012345"}};
  const std::vector<token> reduced = {
      copy(7, 300), lit('x'),       lit('y'), lit(144), lit('x'),     copy(33, 2), lit('z'),
      lit('q'),     copy(12, 4000), lit('z'), lit('e'), copy(200, 5), lit(144)};
  for (std::uint16_t factor = 1; factor <= 4; ++factor) {
    std::vector<token> t = reduced;
    if (factor < 4) t[8] = copy(12, 256u << (factor - 1));  // within the factor's reach
    v.push_back({"reduce", static_cast<std::uint16_t>(1 + factor), 0, expand(t),
                 reduce(t, factor, sets), false, false});
  }
  // Shrink: enough text for 13-bit codes and clears of the full table, and
  // a partial clear right before a run of 'a', whose second string lands
  // in a slot just freed.
  const std::string one = text(6000, 7) + "aaaaaaaa";
  const std::string s = one + text(60000, 11) + text(3000, 5);
  shrunk sh = shrink(s, {one.size() - 8});
  EXPECT_GE(sh.widest, 13u);
  EXPECT_GE(sh.fresh_in_freed, 1u);
  EXPECT_GT(sh.clears, 1u);
  v.push_back({"shrink", 1, 0, s, sh.bytes, true, true});
  // A partial clear while codes freed by an earlier one are still free:
  // those keep no string, so they keep no prefix from being freed. 7z
  // reads it so; unzip 6.0 gives other bytes.
  const std::string two = text(60000, 11) + "aaaaaa";
  const std::string later = one + two + text(3000, 5);
  v.push_back({"shrink_clear_beside_free_codes", 1, 0, later,
               shrink(later, {one.size() - 8, one.size() + two.size() - 6}).bytes, false, true});
  return v;
}

TEST(legacy_streams, each_decodes_to_what_was_packed_as_unzip_and_7z_do) {
  const bool have_unzip = test_support::run_shell("command -v unzip >/dev/null") == 0;
  const bool have_7z = test_support::run_shell("command -v 7z >/dev/null") == 0;
  for (const stream_case& c : cases()) {
    SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(c.method) + " flags " +
                 std::to_string(c.flags));
    EXPECT_EQ(decode(c.method, c.flags, c.packed, c.data.size()), c.data);
    temp_dir dir;
    write_file(dir / "t.zip", archive_of(c.method, c.flags, c.data, c.packed));
    const std::string q = shell_quote(dir / "t.zip");
    if (have_unzip && c.by_unzip) {
      EXPECT_EQ(test_support::capture_output("unzip -p " + q + " 2>&1"), c.data) << "unzip";
    }
    if (have_7z && c.by_7z) {
      EXPECT_EQ(test_support::capture_output("7z x -so " + q + " 2>/dev/null"), c.data) << "7z";
    }
  }
}

// The other rule for the shortest match: the window bit instead of the
// literal tree. Only a CRC can tell the two apart; the extractor tries the
// other reading when the first one fails it.
TEST(legacy_streams, imploded_with_the_other_shortest_match_still_extracts) {
  const std::vector<token> t = {lit('A'), lit('B'), lit('C'), copy(5, 3), lit('D'), copy(9, 4)};
  const std::string data = expand(t);
  for (std::uint16_t flags : {2, 4}) {
    SCOPED_TRACE(flags);
    const unsigned other = flags & 4 ? 2 : 3;
    const std::string packed = implode(t, flags, other);
    std::string first;
    try {
      first = decode(6, flags, packed, data.size());
    } catch (const zip::damaged&) {
    }
    EXPECT_NE(first, data);
    EXPECT_EQ(decode(6, flags, packed, data.size(), 1), data);
    temp_dir dir;
    const std::string archive = dir / "t.zip";
    write_file(archive, archive_of(6, flags, data, packed, "file_id.diz"));
    archiver_run x = run_archiver(extractor, "-o", dir.path(), archive);
    EXPECT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(test_support::read_file(dir / "file_id.diz"), data);
    // The first reading's bytes went to a file without a name: nothing
    // else is left beside the archive.
    std::set<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      files.insert(e.path().filename());
    EXPECT_EQ(files, (std::set<std::string>{"t.zip", "file_id.diz"}));
    // The adder reads the member the same way: the same description, same
    // date, leaves the archive as it was.
    const file_identity was = identity_of(archive);
    archiver_run add = run_archiver(adder, "-a", dir.path(), archive);
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_TRUE(identity_of(archive) == was) << "the adder rewrote an unchanged description";
  }
}

// The first `usize` bytes a decoder gives of `packed` followed by zero
// bytes, as a reader that makes up zero bits past the end of the packed
// data would give them; nothing when even so the data is damaged.
std::optional<std::string> as_if_zeros_followed(const stream_case& c, std::string packed,
                                                std::uint64_t usize) {
  packed.append(2 * usize + 64, '\0');  // more than any method takes for that much
  memory_source in(packed);
  const zip::packing p{.method = c.method, .flags = c.flags, .usize = usize};
  try {
    std::unique_ptr<zip::decoder> d = zip::find_method(c.method)->make(in, p);
    std::string out;
    unsigned char buf[4096];
    while (out.size() < usize) {
      const std::size_t n = d->read(buf, std::min<std::size_t>(sizeof buf, usize - out.size()));
      if (n == 0) return std::nullopt;
      out.append(reinterpret_cast<char*>(buf), n);
    }
    return out;
  } catch (const zip::damaged&) {
    return std::nullopt;
  }
}

// How many bytes the decoder gives before it finds the data damaged, or
// nothing when it never does.
std::optional<std::size_t> bytes_before_fault(const stream_case& c, const std::string& packed,
                                              std::uint64_t usize) {
  memory_source in(packed);
  const zip::packing p{.method = c.method, .flags = c.flags, .usize = usize};
  std::size_t out = 0;
  try {
    std::unique_ptr<zip::decoder> d = zip::find_method(c.method)->make(in, p);
    unsigned char buf[4096];
    while (std::size_t n = d->read(buf, sizeof buf)) out += n;
  } catch (const zip::damaged&) {
    return out;
  }
  return std::nullopt;
}

struct damaged_member {
  std::string packed;
  stated st;
};

// Packed data cut to `packed`, stating `usize` bytes with the CRC of what
// zero bits past its end would decode to where they decode at all: such a
// member passes every check but the one on the end of the packed data.
damaged_member cut_to(const stream_case& c, const std::string& packed, std::uint64_t usize) {
  const std::optional<std::string> zeros = as_if_zeros_followed(c, packed, usize);
  return {packed, {crc_of(zeros ? *zeros : c.data), usize}};
}

struct damage {
  const char* name;
  std::function<damaged_member(const stream_case&)> apply;
  bool nothing_out = false;  // the decoder must give no byte before it stops
};

const damage damages[] = {
    {"no packed data, 1 MiB stated", [](const stream_case& c) { return cut_to(c, "", 1 << 20); },
     true},
    {"cut in half",
     [](const stream_case& c) {
       return cut_to(c, c.packed.substr(0, c.packed.size() / 2), c.data.size());
     }},
    {"cut to 40 bytes, or 1",
     [](const stream_case& c) {
       return cut_to(c, c.packed.substr(0, c.packed.size() > 40 ? 40 : 1), c.data.size());
     }},
    {"last byte missing",
     [](const stream_case& c) {
       return cut_to(c, c.packed.substr(0, c.packed.size() - 1), c.data.size());
     }},
    {"bytes changed",
     [](const stream_case& c) {
       std::string packed = c.packed;
       for (std::size_t i = packed.size() / 2; i < packed.size(); i += 97)
         packed[i] = static_cast<char>(~packed[i]);
       return damaged_member{packed, {crc_of(c.data), c.data.size()}};
     }},
    {"a zero byte after the end",
     [](const stream_case& c) {
       return damaged_member{c.packed + '\0', {crc_of(c.data), c.data.size()}};
     }},
    {"200 bytes of garbage after the end",
     [](const stream_case& c) {
       return damaged_member{c.packed + text(200, 3).substr(0, 200),
                             {crc_of(c.data), c.data.size()}};
     }},
    {"stated 100 bytes short, with their CRC",
     [](const stream_case& c) {
       const std::string head = c.data.substr(0, c.data.size() - 100);
       return damaged_member{c.packed, {crc_of(head), head.size()}};
     }},
};

// Data that ends before its stated size, goes on a byte or more after it,
// or has bytes changed is refused in one line naming damaged data, and
// nothing is extracted; packed data that is not there decodes to nothing.
TEST(legacy_streams, damaged_cut_short_or_overlong_data_is_refused_in_one_line) {
  for (const stream_case& c : cases()) {
    for (const damage& how : damages) {
      SCOPED_TRACE(std::string(c.name) + " method " + std::to_string(c.method) + " flags " +
                   std::to_string(c.flags) + ": " + how.name);
      const damaged_member d = how.apply(c);
      const std::optional<std::size_t> out = bytes_before_fault(c, d.packed, d.st.usize);
      EXPECT_TRUE(out.has_value()) << "decoded without a fault";
      if (how.nothing_out && out) {
        EXPECT_EQ(*out, 0u);
      }
      temp_dir dir;
      write_file(dir / "t.zip", archive_of(c.method, c.flags, d.st, d.packed, "file_id.diz"));
      archiver_run x = run_archiver(extractor, "-o", dir.path(), dir / "t.zip");
      EXPECT_NE(x.status, 0);
      EXPECT_EQ(count_lines(x.err), 1u) << x.err;
      EXPECT_NE(x.err.find("damaged data"), std::string::npos) << x.err;
      EXPECT_FALSE(std::filesystem::exists(dir / "file_id.diz"));
    }
  }
}

// Methods without a decoder are refused by number and name, or by number
// alone for one without a known name.
TEST(legacy_streams, other_methods_are_refused_by_name) {
  const struct {
    std::uint16_t method;
    const char* words;
  } methods[] = {{9, "method 9 (Deflate64)"}, {12, "method 12 (bzip2)"},
                 {14, "method 14 (LZMA)"},    {98, "method 98 (PPMd)"},
                 {11, "method 11, not"},      {7, "method 7 (tokenized)"}};
  for (const auto& m : methods) {
    SCOPED_TRACE(m.method);
    temp_dir dir;
    write_file(dir / "t.zip", archive_of(m.method, 0, "text\r\n", "packed", "file_id.diz"));
    archiver_run x = run_archiver(extractor, "-o", dir.path(), dir / "t.zip");
    EXPECT_NE(x.status, 0);
    EXPECT_EQ(count_lines(x.err), 1u) << x.err;
    EXPECT_NE(x.err.find("packed with " + std::string(m.words)), std::string::npos) << x.err;
  }
}

}  // namespace
