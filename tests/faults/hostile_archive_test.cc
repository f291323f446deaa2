// Archives that arrive damaged or built to do harm, cleaned end to end by
// dizscrub with the shipped archivers, each held to its memory bound (8 MiB
// of address space). Nothing may hang, nothing outside the
// archive being cleaned and the two work files may change, and an archive
// that can't be cleaned is left byte for byte as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t mib = 1024 * 1024;

// Raw deflate data that inflates to the given number of MiB of zeros, made
// without deflating them all: one MiB is deflated up to a full flush, which
// leaves it byte-aligned and independent of what came before, and repeated.
std::string zero_stream(std::uint64_t mibs) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string zeros(mib, '\0'), chunk(mib, '\0'), tail(64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(zeros.data());
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(chunk.data());
  z.avail_out = static_cast<uInt>(chunk.size());
  deflate(&z, Z_FULL_FLUSH);
  chunk.resize(chunk.size() - z.avail_out);
  z.next_out = reinterpret_cast<Bytef*>(tail.data());
  z.avail_out = static_cast<uInt>(tail.size());
  deflate(&z, Z_FINISH);
  tail.resize(tail.size() - z.avail_out);
  deflateEnd(&z);
  std::string out;
  out.reserve(chunk.size() * mibs + tail.size());
  for (std::uint64_t i = 0; i < mibs; ++i) out += chunk;
  return out + tail;
}

std::uint32_t zeros_crc(std::uint64_t bytes) {
  std::string zeros(mib, '\0');
  uLong crc = crc32(0, nullptr, 0);
  for (std::uint64_t done = 0; done < bytes; done += mib)
    crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), static_cast<uInt>(mib));
  return static_cast<std::uint32_t>(crc);
}

std::uint32_t unix_mode(mode_t mode) { return static_cast<std::uint32_t>(mode) << 16; }

raw_member with_mode(raw_member m, std::uint32_t external, std::uint8_t made_by = 3) {
  m.external = external;
  m.made_by = made_by;
  return m;
}

class faults_hostile_archive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(area_);
    fs::create_directory(outside_);
    write_file(victim_, "precious\n");
  }

  std::string area(const std::string& name) const { return area_ + "/" + name; }

  // Runs dizscrub over the area's archives, with its archivers held to
  // their memory bound; the snapshot of everything before is taken first.
  outcome clean(const std::string& spec = "*.ZIP") {
    before_ = snapshot(root_.path());
    outcome r = run(scrub_in(area_, spec, drive_.root), 120s);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(drive_.over_bound()), "");
    return r;
  }
  // Nothing changed but the archives named and the work files.
  void expect_changed_only(std::vector<std::string> archives) {
    for (std::string& a : archives) a = "area/" + a;
    archives.push_back("area/file_id.diz");
    archives.push_back("area/temp.$$$");
    EXPECT_EQ(changes(before_, snapshot(root_.path()), archives), "");
  }
  void expect_nothing_changed() { EXPECT_EQ(changes(before_, snapshot(root_.path())), ""); }

  // The archive holds the members it was made with, its description cleaned.
  void expect_cleaned(const std::string& name, std::vector<member_data> made,
                      const std::string& description = "FILE_ID.DIZ") {
    for (member_data& m : made)
      if (m.name == description) {
        m.data = cleaned;
        break;
      }
    auto now = members_of(area(name));
    ASSERT_TRUE(now) << name;
    EXPECT_EQ(*now, made) << name;
  }

  temp_dir root_, drive_dir_;
  bounded_drive drive_{drive_dir_.path()};
  const std::string area_ = root_ / "area";
  const std::string outside_ = root_ / "outside";
  const std::string victim_ = root_ / "outside/victim";
  tree before_;
};

// Damaged archives are left alone, and the run goes on to the next: the
// good one is cleaned wherever it falls in the directory, and the
// description it leaves behind never goes into a damaged one.
TEST_F(faults_hostile_archive, not_a_zip_and_truncated_archives_are_left_alone) {
  zip_cli(area("GOOD.ZIP"), {{"FILE_ID.DIZ", tagged}, {"README.TXT", std::string(3000, 'r')}});
  const std::string good = read_file(area("GOOD.ZIP"));
  for (std::size_t k = 0; k < 8; ++k)
    write_file(area("CUT" + std::to_string(k) + ".ZIP"), good.substr(0, k * good.size() / 8));
  write_file(area("NOTZIP.ZIP"), tagged);
  auto made = members_of(area("GOOD.ZIP"));
  clean();
  expect_cleaned("GOOD.ZIP", *made);
  expect_changed_only({"GOOD.ZIP"});
}

// Descriptions that would inflate far beyond any real one. The extractor
// refuses them before writing more than a little; the run stays small in
// memory and leaves no file behind.
TEST_F(faults_hostile_archive, description_bombs_are_refused) {
  const std::uint64_t over = 65 * mib, huge = 5 * 1024 * mib;
  raw_member declared_huge = stored("FILE_ID.DIZ", tagged);
  declared_huge.declared_size = huge;
  raw_member honest{"FILE_ID.DIZ", zero_stream(65), 8, over, zeros_crc(over)};
  honest.external = unix_mode(S_IFREG | 0644);
  raw_member understated = honest;
  understated.data = zero_stream(huge / mib);
  understated.declared_size = 1000;
  struct bomb {
    const char* what;
    raw_member member;
  } bombs[] = {
      {"stored, its headers stating 5 GiB", declared_huge},
      {"65 MiB of zeros, stated as such", honest},
      {"5 GiB of zeros, stated as 1000 bytes", understated},
  };
  for (const bomb& b : bombs) {
    SCOPED_TRACE(b.what);
    fs::remove_all(area_);
    fs::create_directory(area_);
    write_file(area("BOMB.ZIP"), zip_image({b.member, stored("README.TXT", "hello\r\n")}));
    // Sound as an archive, so that it is the size that is refused.
    if (b.member.declared_size == over) {
      EXPECT_TRUE(unzip_tests_ok(area("BOMB.ZIP")));
    }
    outcome r = clean();
    expect_nothing_changed();
    EXPECT_LT(r.max_rss_kib, 256 * 1024);
    std::printf("%s: refused in %.2f s, largest process %ld KiB\n", b.what, r.elapsed.count(),
                r.max_rss_kib);
  }
}

// A description member that is not a file never comes out: no directory or
// link appears in the current directory, nothing is written through a link.
TEST_F(faults_hostile_archive, description_that_is_a_directory_or_a_link_is_left_alone) {
  const raw_member plain = stored("FILE_ID.DIZ", "");
  const std::vector<raw_member> specials = {
      with_mode(stored("FILE_ID.DIZ/", ""), unix_mode(S_IFDIR | 0755) | 0x10),
      with_mode(plain, 0x10, 0),                    // MS-DOS directory attribute
      with_mode(plain, unix_mode(S_IFDIR | 0755)),  // Unix directory mode
      with_mode(stored("FILE_ID.DIZ", victim_), unix_mode(S_IFLNK | 0777)),
      with_mode(stored("FILE_ID.DIZ", "../outside/victim"), unix_mode(S_IFLNK | 0777)),
  };
  for (std::size_t i = 0; i < specials.size(); ++i) {
    const std::string name = area("SPECIAL" + std::to_string(i) + ".ZIP");
    write_file(name, zip_image({specials[i], stored("README.TXT", tagged)}));
    ASSERT_TRUE(members_of(name)) << name;
  }
  clean();
  expect_nothing_changed();
}

// Two members whose names differ only in case: the first in the central
// directory is the description, and only it is replaced.
TEST_F(faults_hostile_archive, case_twin_descriptions_clean_the_first_only) {
  const std::string other = "Second copy\r\nCourier line\r\n";
  zip_cli(area("TWINS.ZIP"),
          {{"FILE_ID.DIZ", tagged}, {"README.TXT", "read me\r\n"}, {"file_id.diz", other}});
  auto made = members_of(area("TWINS.ZIP"));
  ASSERT_TRUE(made);
  ASSERT_EQ(made->size(), 3u);
  ASSERT_EQ((*made)[0].name, "FILE_ID.DIZ");
  clean();
  expect_cleaned("TWINS.ZIP", *made);
  expect_changed_only({"TWINS.ZIP"});
}

// Member names that climb out of the directory or start at the root are
// never descriptions and never written anywhere; an archive holding them
// besides its description keeps them as they are.
TEST_F(faults_hostile_archive, member_paths_outside_the_directory_write_nothing) {
  const std::vector<std::string> escapes = {"../FILE_ID.DIZ", "..\\FILE_ID.DIZ",
                                            "sub/../../FILE_ID.DIZ", outside_ + "/FILE_ID.DIZ",
                                            "../outside/victim"};
  std::vector<raw_member> only_escapes, mixed;
  for (const std::string& name : escapes) only_escapes.push_back(stored(name, tagged));
  mixed = only_escapes;
  mixed.insert(mixed.begin() + 2, stored("FILE_ID.DIZ", tagged));
  write_file(area("ESCAPES.ZIP"), zip_image(only_escapes));
  ASSERT_TRUE(members_of(area("ESCAPES.ZIP")));
  write_file(area("MIXED.ZIP"), zip_image(mixed));
  auto made = members_of(area("MIXED.ZIP"));
  ASSERT_TRUE(made);
  clean();
  expect_cleaned("MIXED.ZIP", *made);
  expect_changed_only({"MIXED.ZIP"});
}

TEST_F(faults_hostile_archive, encrypted_description_is_left_alone) {
  zip_cli(area("LOCKED.ZIP"), {{"FILE_ID.DIZ", tagged}, {"README.TXT", "r\r\n"}},
          "-q -X -P secret");
  clean();
  expect_nothing_changed();
}

TEST_F(faults_hostile_archive, ten_thousand_members) {
  std::vector<raw_member> members;
  for (int i = 0; i < 10000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    members.push_back(stored(name, "member " + std::string(name) + "\r\n"));
    if (i == 5000) members.push_back(stored("FILE_ID.DIZ", tagged));
  }
  write_file(area("MANY.ZIP"), zip_image(members));
  auto made = members_of(area("MANY.ZIP"));
  ASSERT_TRUE(made);
  outcome r = clean();
  expect_cleaned("MANY.ZIP", *made);
  EXPECT_TRUE(unzip_tests_ok(area("MANY.ZIP")));
  EXPECT_LT(r.elapsed, 30s);
  std::printf("10,001 members cleaned in %.2f s\n", r.elapsed.count());
  expect_changed_only({"MANY.ZIP"});
}

TEST_F(faults_hostile_archive, zip64_archive_is_cleaned) {
  zip_cli(area("BIG64.ZIP"), {{"FILE_ID.DIZ", tagged}, {"DATA.BIN", std::string(100000, 'd')}},
          "-q -X -fz");
  ASSERT_NE(read_file(area("BIG64.ZIP")).find("PK\x06\x06"), std::string::npos);  // ZIP64 end
  auto made = members_of(area("BIG64.ZIP"));
  ASSERT_TRUE(made);
  clean();
  expect_cleaned("BIG64.ZIP", *made);
  EXPECT_TRUE(unzip_tests_ok(area("BIG64.ZIP")));
  expect_changed_only({"BIG64.ZIP"});
}

}  // namespace
