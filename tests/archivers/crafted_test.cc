// The archivers against archives built byte by byte: the layouts and fields
// that real producers write and that a rewrite must carry as they are
// (flags, extra fields and odd names of other members, invalid description
// dates, self-extractor prefixes, ZIP64, data descriptors, the description's
// method), and archives no sound reader could place, which both programs
// must refuse without touching anything.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/descriptions.h"
#include "tests/support/files.h"
#include "tests/support/local_time.h"
#include "tests/support/zip_walk.h"
#include "zip_checks.h"

namespace {

namespace zw = test_support::zip_walk;
using namespace zip_checks;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

std::uint32_t crc32_of(const std::string& data) {
  std::uint32_t crc = 0xffffffff;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xedb88320 & (0 - (crc & 1)));
  }
  return ~crc;
}

std::string le(std::uint64_t v, int n) {
  std::string s(n, '\0');
  zw::put(s, 0, n, v);
  return s;
}

// Deflate data made of stored blocks: valid for any inflater, and never
// smaller than the bytes it holds.
std::string deflate_stored_blocks(const std::string& data) {
  std::string out;
  std::size_t at = 0;
  do {
    std::size_t n = std::min<std::size_t>(data.size() - at, 65535);
    out += static_cast<char>(at + n == data.size() ? 1 : 0);
    out += le(n, 2) + le(~n & 0xffff, 2) + data.substr(at, n);
    at += n;
  } while (at < data.size());
  return out;
}

enum class descriptor { none, with_signature, without_signature };

struct entry {
  std::string name{};
  std::string data{};        // the member's bytes
  std::uint16_t method = 0;  // 0 stored, 8 deflated (in stored blocks)
  std::uint16_t flags = 0;
  std::optional<std::uint16_t> local_flags{};  // the local header's, where they differ
  std::uint16_t date = 0x1e6e, time = 0xa8f5;  // 1995-03-14 21:07:42
  std::string extra{};  // the same in the local header and the central record
  std::string comment{};
  descriptor dd = descriptor::none;
  bool local_sizes_zero = false;  // with a descriptor: the local header leaves sizes 0
  bool offset_in_zip64 = false;   // the central offset lives in a ZIP64 extra
};

struct layout {
  std::string prefix{};  // a self-extractor stub before the archive
  bool offsets_count_prefix =
      true;                // false: offsets from the archive's start, as `cat` leaves them
  bool zip64_end = false;  // ZIP64 end record and locator (forced by more than 65,535 members)
  std::string comment{};
};

// The archive's bytes; every member's external attributes say a Unix file.
std::string build(const std::vector<entry>& entries, const layout& l = {}) {
  std::string out = l.prefix, central;
  const std::size_t base = l.offsets_count_prefix ? 0 : l.prefix.size();
  for (const entry& e : entries) {
    const std::string stored = e.method == 8 ? deflate_stored_blocks(e.data) : e.data;
    const std::uint32_t crc = crc32_of(e.data);
    const bool zero = e.dd != descriptor::none && e.local_sizes_zero;
    const std::uint16_t flags = e.flags | (e.dd != descriptor::none ? 8 : 0);
    const std::size_t offset = out.size() - base;
    const std::uint16_t local_flags = e.local_flags.value_or(e.flags) | (flags & 8);
    out += le(zw::local_sig, 4) + le(20, 2) + le(local_flags, 2) + le(e.method, 2) + le(e.time, 2) +
           le(e.date, 2) + le(zero ? 0 : crc, 4) + le(zero ? 0 : stored.size(), 4) +
           le(zero ? 0 : e.data.size(), 4) + le(e.name.size(), 2) + le(e.extra.size(), 2) + e.name +
           e.extra + stored;
    if (e.dd == descriptor::with_signature) out += le(zw::descriptor_sig, 4);
    if (e.dd != descriptor::none) out += le(crc, 4) + le(stored.size(), 4) + le(e.data.size(), 4);
    std::string cextra = e.extra;
    if (e.offset_in_zip64) cextra += le(0x0001, 2) + le(8, 2) + le(offset, 8);
    central += le(zw::central_sig, 4) + le(0x031e, 2) + le(e.offset_in_zip64 ? 45 : 20, 2) +
               le(flags, 2) + le(e.method, 2) + le(e.time, 2) + le(e.date, 2) + le(crc, 4) +
               le(stored.size(), 4) + le(e.data.size(), 4) + le(e.name.size(), 2) +
               le(cextra.size(), 2) + le(e.comment.size(), 2) + le(0, 2) + le(0, 2) +
               le(0100644u << 16, 4) + le(e.offset_in_zip64 ? 0xffffffff : offset, 4) + e.name +
               cextra + e.comment;
  }
  const std::size_t cd_at = out.size() - base;
  out += central;
  const std::size_t n = entries.size();
  if (l.zip64_end) {
    const std::size_t end64_at = out.size() - base;
    out += le(zw::end64_sig, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
           le(n, 8) + le(n, 8) + le(central.size(), 8) + le(cd_at, 8);
    out += le(zw::locator_sig, 4) + le(0, 4) + le(end64_at, 8) + le(1, 4);
  }
  const std::size_t n16 = n > 0xffff ? 0xffff : n;
  out += le(zw::end_sig, 4) + le(0, 2) + le(0, 2) + le(n16, 2) + le(n16, 2) +
         le(central.size(), 4) + le(cd_at, 4) + le(l.comment.size(), 2) + l.comment;
  return out;
}

std::uint16_t dos_date(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
std::uint16_t dos_time(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

entry description(std::uint16_t method = 8) {
  return {.name = "file_id.diz", .data = test_support::tagged, .method = method};
}
entry text_member() {
  return {.name = "readme.txt", .data = "A text member.\r\nIt stays as it is.\r\n"};
}
// An imploded member, never decoded here: its bytes are not a real stream.
entry imploded_member() {
  return {.name = "old.txt", .data = "not decoded", .method = 6, .flags = 0x0002};
}
entry binary_member() {
  std::string b;
  for (int i = 0; i < 3000; ++i) b += static_cast<char>(i * 7 % 251);
  return {.name = "data.bin", .data = b, .method = 8};
}

// The Info-ZIP Unicode Path extra for a member whose name is not UTF-8.
std::string unicode_path_extra(const std::string& name, const std::string& utf8) {
  return le(0x7075, 2) + le(5 + utf8.size(), 2) + '\1' + le(crc32_of(name), 4) + utf8;
}

// A description that deflate does not shrink: lines of bytes of nearly
// every value (none that ends a line or the text), with one tag line.
std::pair<std::string, std::string> incompressible_description() {
  std::string tagged, clean;
  std::uint32_t x = 2026;
  for (int line = 0; line < 24; ++line) {
    std::string l;
    while (l.size() < 70) {
      x = x * 1664525 + 1013904223;
      char c = static_cast<char>(x >> 24);
      if (c != '\r' && c != '\n' && c != 0x1a && c != 0) l += c;
    }
    l += "\r\n";
    tagged += l;
    clean += l;
    if (line == 5) tagged += " Courier: Moth of Iron Crane\r\n";
  }
  return {tagged, clean};
}

struct crafted {
  const char* name;
  std::function<std::vector<entry>()> entries;
  layout l = {};
  std::string tagged = test_support::tagged, clean = test_support::cleaned;
};

std::vector<entry> with(entry diz, std::vector<entry> others, std::size_t place = 0) {
  others.insert(others.begin() + static_cast<std::ptrdiff_t>(place), diz);
  return others;
}

const std::string stub = "MZ" + std::string(1998, '\x90');

const crafted crafted_cases[] = {
    {"utf8_flag_on_others",
     [] {
       entry a = text_member(), b = binary_member();
       a.name = "na\xc3\xafve.txt";
       a.flags = b.flags = 0x800;
       return with(description(), {a, b});
     }},
    {"unicode_path_extra_on_other",
     [] {
       entry a = text_member();
       a.name = "na\x8bve.txt";
       a.extra = unicode_path_extra(a.name, "na\xc3\xafve.txt");
       return with(description(), {a, binary_member()});
     }},
    {"nul_in_other_name",
     [] {
       entry a = text_member();
       a.name = std::string("read\0me.txt", 11);
       return with(description(), {a, binary_member()});
     }},
    {"other_dated_zero",
     [] {
       entry a = text_member();
       a.date = a.time = 0;
       return with(description(), {a, binary_member()});
     }},
    {"description_dated_zero",
     [] {
       entry d = description();
       d.date = d.time = 0;
       return with(d, {text_member(), binary_member()});
     }},
    {"description_month_zero",
     [] {
       entry d = description();
       d.date = dos_date(1995, 0, 14);
       return with(d, {text_member(), binary_member()}, 1);
     }},
    {"description_second_60",
     [] {
       entry d = description();
       d.time = dos_time(21, 7, 60);
       return with(d, {text_member(), binary_member()}, 2);
     }},
    {"description_in_dst_gap",
     [] {
       entry d = description();
       d.date = dos_date(2019, 3, 10);
       d.time = dos_time(2, 30, 0);
       entry a = text_member();
       a.date = d.date;
       a.time = d.time;
       return with(d, {a, binary_member()});
     }},
    {"sfx_offsets_count_the_stub",
     [] {
       return with(description(), {text_member(), binary_member()}, 1);
     },
     {.prefix = stub}},
    {"sfx_offsets_from_the_archive_start",
     [] {
       return with(description(), {text_member(), binary_member()}, 1);
     },
     {.prefix = stub, .offsets_count_prefix = false}},
    {"zip64_offsets_in_extra",
     [] {
       entry a = text_member(), b = binary_member();
       a.offset_in_zip64 = b.offset_in_zip64 = true;
       return with(description(), {a, b});
     },
     {.zip64_end = true, .comment = "ZIP64 end records"}},
    {"descriptors_with_signature_sizes_in_local_header",
     [] {
       entry d = description(), a = text_member(), b = binary_member();
       d.dd = a.dd = b.dd = descriptor::with_signature;
       return with(d, {a, b});
     }},
    {"descriptors_without_signature_sizes_zero",
     [] {
       entry d = description(), a = text_member(), b = binary_member();
       d.dd = a.dd = b.dd = descriptor::without_signature;
       d.local_sizes_zero = a.local_sizes_zero = b.local_sizes_zero = true;
       return with(d, {a, b}, 1);
     }},
    {"stored_description_stays_stored",
     [] {
       return with(description(0), {text_member(), binary_member()});
     }},
    {"incompressible_description_stays_deflated",
     [] {
       entry d = description(8);
       d.data = incompressible_description().first;
       return with(d, {text_member(), binary_member()});
     },
     {},
     incompressible_description().first,
     incompressible_description().second},
    {"second_description_in_other_case_kept",
     [] {
       entry second = description();
       second.name = "FILE_ID.DIZ";
       entry first = description(0);
       first.comment = "the first one";
       return with(first, {text_member(), second, binary_member()});
     }},
    // Flag bits that only tell how hard the packer tried, or that mean
    // nothing to the method, may differ between the two records.
    {"local_flags_differ_where_the_decoding_does_not",
     [] {
       entry b = binary_member(), old = imploded_member();
       b.local_flags = 0x0006;
       old.local_flags = old.flags | 0x2000;
       return with(description(), {b, old});
     }},
    {"more_than_65535_members",
     [] {
       std::vector<entry> many;
       for (int i = 0; i < 65600; ++i)
         many.push_back({.name = "m" + std::to_string(i), .data = std::to_string(i)});
       return with(description(), many, 40000);
     },
     {.zip64_end = true}},
};

void PrintTo(const crafted& c, std::ostream* os) { *os << c.name; }

// Local time is US Eastern for the archivers, so that a time in the spring
// gap does not exist.
class eastern_time : public test_support::local_time_zone {
 public:
  eastern_time() : local_time_zone("America/New_York") {}
};

class crafted_test : public ::testing::TestWithParam<crafted> {};

TEST_P(crafted_test, scrub_changes_only_the_description) {
  const crafted& c = GetParam();
  eastern_time tz;
  temp_dir area;
  const std::string archive = area / "CRAFTED.ZIP";
  write_file(archive, build(c.entries(), c.l));
  const zw::archive before = zw::walk(read_file(archive));
  ASSERT_EQ(before.error, "");
  ASSERT_EQ(member_text(archive, description_index(before)), c.tagged);
  expect_only_description_cleaned(area.path(), archive, before, c.clean, verdicts(archive));
}

INSTANTIATE_TEST_SUITE_P(crafted, crafted_test, ::testing::ValuesIn(crafted_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The adder run by hand: a description equal to the member, bytes and date
// words, leaves the archive as it is and says so in a line of its own; a
// description the archive lacks is added, with every member kept.
TEST(adder, leaves_an_unchanged_archive_alone_and_adds_a_missing_description) {
  temp_dir dir;
  const std::string archive = dir / "a.zip";
  write_file(archive, build({text_member(), description(), binary_member()}));

  ASSERT_EQ(run_archiver(extractor, "-o", dir.path(), archive).status, 0);
  struct stat st {};
  ASSERT_EQ(stat((dir / "file_id.diz").c_str(), &st), 0);
  write_file(dir / "file_id.diz", test_support::cleaned);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file_id.diz").c_str(), times, 0), 0);
  archiver_run replaced = run_archiver(adder, "-a", dir.path(), archive);
  EXPECT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(count_lines(replaced.out), 1u) << replaced.out;

  const file_identity cleaned = identity_of(archive);
  archiver_run unchanged = run_archiver(adder, "-a", dir.path(), archive);
  EXPECT_EQ(unchanged.status, 0) << unchanged.err;
  EXPECT_EQ(count_lines(unchanged.out), 1u) << unchanged.out;
  EXPECT_NE(unchanged.out, replaced.out) << "the line should tell an unchanged archive apart";
  EXPECT_TRUE(identity_of(archive) == cleaned) << "an unchanged archive was rewritten";

  const std::string bare = dir / "bare.zip";
  write_file(bare, build({text_member(), binary_member()}, {.comment = "no description"}));
  const zw::archive before = zw::walk(read_file(bare));
  archiver_run added = run_archiver(adder, "-a", dir.path(), bare);
  EXPECT_EQ(added.status, 0) << added.err;
  const zw::archive after = zw::walk(read_file(bare));
  ASSERT_EQ(after.error, "");
  ASSERT_EQ(after.members.size(), 3u);
  const std::size_t d = description_index(after);
  ASSERT_NE(d, std::string::npos);
  EXPECT_EQ(member_text(bare, d), test_support::cleaned);
  for (std::size_t i = 0, j = 0; i < after.members.size(); ++i) {
    if (i == d) continue;
    const zw::member &b = before.members[j++], &a = after.members[i];
    EXPECT_EQ(a.local + a.data, b.local + b.data) << "member " << i;
    EXPECT_EQ(zw::central_without_offset(a), zw::central_without_offset(b)) << "member " << i;
  }
  EXPECT_EQ(after.end.substr(22), "no description");
}

// The time extras of a replaced description follow its new date, even one
// less than the two-second step of the date words away from them: the
// description is unchanged only when it is dated exactly with what the
// stored words stand for.
TEST(adder, time_extras_follow_the_new_date) {
  eastern_time tz;
  struct tm when = {};
  when.tm_year = 95, when.tm_mon = 2, when.tm_mday = 14;  // the words of entry{}
  when.tm_hour = 21, when.tm_min = 7, when.tm_sec = 42, when.tm_isdst = -1;
  const std::uint64_t stored = static_cast<std::uint64_t>(mktime(&when));
  struct extra_case {
    const char* label;
    std::string extra;
    std::size_t mtime_at;  // the modification time in the extra field
    std::uint64_t mtime;   // the description's new time
    std::string text;      // the description's new text
  } cases[] = {
      {"PKWARE Unix extra, a day later",
       le(0x000d, 2) + le(12, 2) + le(stored, 4) + le(stored, 4) + le(0, 2) + le(0, 2), 8,
       stored + 86400, test_support::cleaned},
      {"extended time extra, one second later, the same text",
       le(0x5455, 2) + le(5, 2) + '\1' + le(stored, 4), 5, stored + 1, test_support::tagged},
  };
  for (const extra_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir;
    const std::string archive = dir / "a.zip";
    entry d = description();
    d.extra = c.extra;
    write_file(archive, build({text_member(), d}));
    write_file(dir / "file_id.diz", c.text);
    const struct timespec times[2] = {{static_cast<time_t>(c.mtime), 0},
                                      {static_cast<time_t>(c.mtime), 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "file_id.diz").c_str(), times, 0), 0);
    archiver_run r = run_archiver(adder, "-a", dir.path(), archive);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out.starts_with("replaced ")) << r.out;
    const zw::archive after = zw::walk(read_file(archive));
    ASSERT_EQ(after.error, "");
    const zw::member& m = after.members[1];
    ASSERT_EQ(m.extra.size(), c.extra.size());
    EXPECT_EQ(zw::get(m.extra, c.mtime_at, 4), c.mtime) << "central record";
    const std::string local_extra = m.local.substr(30 + m.name.size());
    ASSERT_EQ(local_extra.size(), c.extra.size());
    EXPECT_EQ(zw::get(local_extra, c.mtime_at, 4), c.mtime) << "local header";
    EXPECT_EQ(member_text(archive, 1), c.text);
  }
}

// A ZIP64 locator that does not say where the ZIP64 end record is: the
// rewritten archive's locator gives the record's true place, and the
// archive then reads back sound to other tools too.
TEST(adder, zip64_locator_that_points_elsewhere_is_set_right) {
  temp_dir dir;
  const std::string archive = dir / "a.zip";
  std::string bytes = build({text_member(), description(), binary_member()}, {.zip64_end = true});
  const std::size_t locator_at = bytes.size() - 22 - 20;
  zw::put(bytes, locator_at + 8, 8, 0x1234);  // a shrinking description once took it below zero
  write_file(archive, bytes);
  write_file(dir / "file_id.diz", "short\r\n");
  archiver_run r = run_archiver(adder, "-a", dir.path(), archive);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string now = read_file(archive);
  const zw::archive after = zw::walk(now);
  ASSERT_EQ(after.error, "");
  ASSERT_EQ(after.locator.size(), 20u);
  const std::size_t end64_at = now.size() - after.end.size() - 20 - after.end64.size();
  EXPECT_EQ(zw::get(after.locator, 8, 8), end64_at);
  EXPECT_EQ(test_support::run_shell("unzip -tqq " + shell_quote(archive) + " >/dev/null 2>&1"), 0);
  EXPECT_EQ(member_text(archive, 1), "short\r\n");
}

// A last member whose name ends in a ZIP64 locator's signature and 16
// bytes: they stand where a locator would, but lead to no ZIP64 end record,
// and the end record, complete, needs none. Both programs read the archive
// as the end record places it, and a rewrite keeps that member's bytes.
TEST(reader, a_name_that_ends_like_a_zip64_locator_is_a_name) {
  const std::string sig = le(zw::locator_sig, 4);
  struct tail_case {
    const char* what;
    std::string tail;  // the 16 bytes after the signature
  } cases[] = {
      {"on disk 1 of 2", le(1, 4) + le(0, 8) + le(2, 4)},
      {"pointing past the file", le(0, 4) + le(0x123456789, 8) + le(1, 4)},
      {"pointing at the first local header", le(0, 4) + le(0, 8) + le(1, 4)},
  };
  for (const tail_case& c : cases) {
    SCOPED_TRACE(c.what);
    temp_dir dir;
    entry last = binary_member();
    last.name = "data" + sig + c.tail;
    const std::string archive = dir / "a.zip";
    write_file(archive, build({text_member(), description(), last}));
    archiver_run x = run_archiver(extractor, "-o", dir.path(), archive);
    ASSERT_EQ(x.status, 0) << x.err;
    EXPECT_EQ(read_file(dir / "file_id.diz"), test_support::tagged);
    write_file(dir / "file_id.diz", test_support::cleaned);
    archiver_run a = run_archiver(adder, "-a", dir.path(), archive);
    ASSERT_EQ(a.status, 0) << a.err;
    const std::string now = read_file(archive);
    EXPECT_EQ(now.substr(now.size() - 22 - 20), sig + c.tail + now.substr(now.size() - 22))
        << "the last central record lost its name's tail";
    // python's zipfile refuses these archives, and unzip some of them;
    // bsdtar reads them all.
    if (test_support::run_shell("command -v bsdtar >/dev/null") == 0) {
      EXPECT_EQ(test_support::run_shell("bsdtar -tf " + shell_quote(archive) + " >/dev/null 2>&1"),
                0);
    }
    ASSERT_EQ(run_archiver(extractor, "-o", dir.path(), archive).status, 0);
    EXPECT_EQ(read_file(dir / "file_id.diz"), test_support::cleaned);
  }

  // The same made by python's zipfile, which cannot put a zero byte in a
  // name: disk numbers that are not 0.
  if (test_support::run_shell("command -v python3 >/dev/null") != 0)
    GTEST_SKIP() << "python3 is not installed";
  temp_dir dir;
  const std::string odd = "data" + sig + std::string(16, '\x01');
  write_file(dir / "file_id.diz", test_support::tagged);
  write_file(dir / odd, "binary member\n");
  ASSERT_EQ(
      test_support::run_shell("cd " + shell_quote(dir.path()) +
                              " && python3 " DIZSCRUB_SOURCE_DIR
                              "/tests/archivers/producers/make.py PY.ZIP file_id.diz:DEFLATED " +
                              shell_quote(odd + ":STORED")),
      0);
  const std::string made = read_file(dir / "PY.ZIP");
  ASSERT_EQ(made.substr(made.size() - 22 - 20, 4), sig) << "python wrote the name elsewhere";
  archiver_run x = run_archiver(extractor, "-o", dir.path(), dir / "PY.ZIP");
  ASSERT_EQ(x.status, 0) << x.err;
  EXPECT_EQ(read_file(dir / "file_id.diz"), test_support::tagged);
}

// A last name that holds both a ZIP64 end record and a locator that leads
// to it: read through them, the archive has its first two members; read by
// its end record, three. Both programs refuse it.
std::string two_readings() {
  const std::string fake_end64 = le(zw::end64_sig, 4) + le(44, 8) + le(45, 2) + le(45, 2) +
                                 le(0, 4) + le(0, 4) + le(2, 8) + le(2, 8) + le(0, 8) + le(0, 8);
  const std::string locator = le(zw::locator_sig, 4) + le(0, 4) + le(0, 8) + le(1, 4);
  entry last = binary_member();
  last.name = "data" + fake_end64 + locator;
  std::string b = build({text_member(), description(), last});
  const std::size_t cd_at = zw::get(b, b.size() - 22 + 16, 4);
  std::size_t two = 0;
  for (int i = 0; i < 2; ++i)
    two += 46 + zw::get(b, cd_at + two + 28, 2) + zw::get(b, cd_at + two + 30, 2) +
           zw::get(b, cd_at + two + 32, 2);
  const std::size_t end64_at = b.size() - 22 - 20 - fake_end64.size();
  // The name stands in the local header too: both copies get the values.
  for (std::size_t at : {b.find(fake_end64), end64_at}) {
    zw::put(b, at + 40, 8, two);
    zw::put(b, at + 48, 8, cd_at);
    zw::put(b, at + fake_end64.size() + 8, 8, end64_at);
  }
  return b;
}

// Archives no sound reader could place, each made from a good one by one
// change; both programs refuse them with one line on stderr and a nonzero
// status, and leave the archive and the current directory as they were.
struct refusal {
  const char* name;
  std::function<std::string()> archive;
  bool extractor_only = false;
};

std::string patched(std::vector<entry> entries,
                    const std::function<void(std::string&, const zw::archive&)>& patch,
                    const layout& l = {}) {
  std::string b = build(entries, l);
  zw::archive a = zw::walk(b);
  patch(b, a);
  return b;
}

const std::vector<entry> good = {text_member(), description(), binary_member()};

const refusal refusals[] = {
    // Each program would take the method from another record: the adder
    // would write deflated data under a header that says stored.
    {"local_and_central_methods_differ",
     [] {
       return patched(good, [](std::string& b, const zw::archive& a) {
         zw::put(b, a.members[1].local_at + 8, 2, 0);
       });
     }},
    // The same for the flag bits that choose an imploded member's window
    // and trees.
    {"local_and_central_implode_flags_differ",
     [] {
       entry old = imploded_member();
       old.local_flags = 0x0004;
       return build(with(old, good));
     }},
    // A copy of the end record as the archive comment: either record could
    // be the archive's own.
    {"end_record_copied_into_the_comment",
     [] {
       std::string b = build(good);
       const std::string end = b.substr(b.size() - 22);
       b.resize(b.size() - 22);
       std::string real = end;
       zw::put(real, 20, 2, end.size());
       return b + real + end;
     }},
    {"member_offset_past_the_end",
     [] {
       return patched(good, [](std::string& b, const zw::archive& a) {
         zw::put(b, b.size() - a.end.size() - a.members[2].central.size() + 42, 4, 0x7fff0000);
       });
     }},
    {"local_signature_broken",
     [] {
       return patched(
           good, [](std::string& b, const zw::archive& a) { b[a.members[1].local_at + 3] = 9; });
     }},
    {"local_name_differs",
     [] {
       return patched(good, [](std::string& b, const zw::archive& a) {
         b[a.members[1].local_at + 30 + 10] = 'x';
       });
     }},
    {"descriptor_entry_with_other_local_sizes",
     [] {
       std::vector<entry> g = good;
       g[1].dd = descriptor::with_signature;
       return patched(g, [](std::string& b, const zw::archive& a) {
         zw::put(b, a.members[1].local_at + 18, 4, 5);
       });
     }},
    {"central_directory_larger_than_the_file",
     [] {
       return patched(good, [](std::string& b, const zw::archive& a) {
         zw::put(b, b.size() - a.end.size() + 12, 4, 0x00ffffff);
       });
     }},
    {"last_name_holds_a_zip64_end_record_and_its_locator", two_readings},
    // An end record that needs a ZIP64 one, with a locator that leads to
    // none.
    {"zip64_marks_without_a_zip64_end_record",
     [] {
       entry last = binary_member();
       last.name = "data" + le(zw::locator_sig, 4) + le(0, 4) + le(0x99, 8) + le(1, 4);
       std::string b = build({text_member(), description(), last});
       zw::put(b, b.size() - 22 + 8, 2, 0xffff);
       zw::put(b, b.size() - 22 + 10, 2, 0xffff);
       return b;
     }},
    {"description_method_bzip2",
     [] {
       return patched(good, [](std::string& b, const zw::archive& a) {
         zw::put(b, a.members[1].local_at + 8, 2, 12);
         zw::put(b,
                 b.size() - a.end.size() - a.members[2].central.size() -
                     a.members[1].central.size() + 10,
                 2, 12);
       });
     },
     true},
    {"description_encrypted",
     [] {
       return patched(good, [](std::string& b, const zw::archive& a) {
         zw::put(b, a.members[1].local_at + 6, 2, 1);
         zw::put(b,
                 b.size() - a.end.size() - a.members[2].central.size() -
                     a.members[1].central.size() + 8,
                 2, 1);
       });
     },
     true},
    {"description_crc_wrong",
     [] {
       return patched(good, [](std::string& b, const zw::archive& a) {
         const std::size_t c =
             b.size() - a.end.size() - a.members[2].central.size() - a.members[1].central.size();
         zw::put(b, a.members[1].local_at + 14, 4, a.members[1].crc ^ 1);
         zw::put(b, c + 16, 4, a.members[1].crc ^ 1);
       });
     },
     true},
};

void PrintTo(const refusal& r, std::ostream* os) { *os << r.name; }

class refusal_test : public ::testing::TestWithParam<refusal> {};

TEST_P(refusal_test, both_programs_refuse_and_change_nothing) {
  const refusal& r = GetParam();
  for (const std::string& program : {extractor, adder}) {
    if (r.extractor_only && program == adder) continue;
    SCOPED_TRACE(program);
    temp_dir dir;
    const std::string archive = dir / "bad.zip";
    write_file(archive, r.archive());
    if (program == adder) write_file(dir / "file_id.diz", test_support::cleaned);
    const file_identity was = identity_of(archive);
    archiver_run run = run_archiver(program, program == adder ? "-a" : "-o", dir.path(), archive);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(count_lines(run.err), 1u) << run.err;
    EXPECT_TRUE(identity_of(archive) == was) << "the archive changed";
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      files += !e.is_directory();
    EXPECT_EQ(files, program == adder ? 2u : 1u) << "a file was left beside the archive";
  }
}

INSTANTIATE_TEST_SUITE_P(refusals, refusal_test, ::testing::ValuesIn(refusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
