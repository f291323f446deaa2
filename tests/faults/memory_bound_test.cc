// Whatever an archive says, neither archiver takes more memory than its
// fixed buffers: both run here under an address-space limit of 8 MiB, over
// the fuzz targets' inputs, the archives of real file areas, and an archive
// whose ZIP64 end record claims 2 GiB of extensible data (a hole, so that
// the archive takes a few blocks). The hostile-archive tests run their archivers under the same
// limit. In a sanitized build the limit is left off, since the sanitizers'
// runtimes reserve far more address space; the runs still count.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

// A run within the bound: a result of the archiver's own, 0, a refusal (1)
// or an archive without the member (3), and no allocation that failed.
void expect_within_bound(const outcome& r, const std::string& what) {
  EXPECT_TRUE(r.status == 0 || r.status == 1 || r.status == 3)
      << what << ": status " << r.status << "\n"
      << r.output;
  EXPECT_EQ(r.output.find("alloc"), std::string::npos) << what << ": " << r.output;
  EXPECT_EQ(r.output.find("memory"), std::string::npos) << what << ": " << r.output;
}

launch archiver(const std::string& dir, const std::string& program, const char* option) {
  launch how;
  how.dir = dir;
  how.argv = {program, option, "ARCHIVE.ZIP", "file_id.diz"};
  if (!sanitized_build()) how.as_limit = archiver_memory_bound;
  return how;
}

// Every input of the archive fuzz target, seeds, finds and regressions,
// taken whole as an archive (the description bytes it begins with stand as
// a prefix): extracted, then added back changed.
TEST(faults_memory_bound, fuzz_inputs) {
  const fs::path fuzz = fs::path(DIZSCRUB_SOURCE_DIR) / "fuzz";
  std::vector<fs::path> inputs;
  for (const char* dir : {"corpus/archive", "corpus/archive/found", "regressions/archive"}) {
    if (!fs::is_directory(fuzz / dir)) continue;
    for (const auto& e : fs::directory_iterator(fuzz / dir))
      if (e.is_regular_file()) inputs.push_back(e.path());
  }
  if (inputs.empty()) GTEST_SKIP() << "no fuzz inputs under " << fuzz;
  for (const fs::path& input : inputs) {
    temp_dir work;
    fs::copy_file(input, work / "ARCHIVE.ZIP");
    expect_within_bound(run(archiver(work.path(), extractor_bin(), "-o")), input);
    write_file(work / "file_id.diz", cleaned);
    expect_within_bound(run(archiver(work.path(), adder_bin(), "-a")), input);
  }
  std::printf("%zu fuzz inputs through both archivers under %llu MiB\n", inputs.size(),
              static_cast<unsigned long long>(archiver_memory_bound >> 20));
}

// The archives of real file areas (the shared fixtures: 1990s boards'
// uploads, made by the archivers of their day), each extracted and, where
// it holds a description, added back changed; whatever either program
// makes of them, it stays within the bound.
TEST(faults_memory_bound, real_file_area_archives) {
  const fs::path area = fs::path(DIZSCRUB_SOURCE_DIR) / "../shared/fixtures/bbs-area";
  if (!fs::is_directory(area)) GTEST_SKIP() << "the fixture folder is missing: " << area.string();
  int archives = 0, extracted = 0, replaced = 0;
  for (const auto& e : fs::directory_iterator(area)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.size() < 4 ||
        (name.substr(name.size() - 4) != ".zip" && name.substr(name.size() - 4) != ".ZIP"))
      continue;
    ++archives;
    temp_dir work;
    fs::copy_file(e.path(), work / "ARCHIVE.ZIP");
    fs::permissions(work / "ARCHIVE.ZIP", fs::perms(0644));  // the fixtures are read-only
    outcome x = run(archiver(work.path(), extractor_bin(), "-o"));
    expect_within_bound(x, name);
    if (x.status != 0) continue;
    ++extracted;
    write_file(work / "file_id.diz", cleaned);
    outcome a = run(archiver(work.path(), adder_bin(), "-a"));
    expect_within_bound(a, name);
    replaced += a.status == 0;
  }
  std::printf("%d real archives: %d descriptions extracted, %d put back changed\n", archives,
              extracted, replaced);
}

// The member list of an archive whose names alone are more than the bound:
// the extractor writes each line as its walk reaches it, so the list of
// any archive costs the same few buffers.
TEST(faults_memory_bound, member_list_longer_than_the_bound) {
  constexpr int members = 200;
  const std::string long_name = std::string(60000, 'n');
  std::vector<raw_member> all = {stored("FILE_ID.DIZ", tagged)};
  for (int i = 0; i < members; ++i)
    all.push_back(stored("D" + std::to_string(1000 + i) + "/" + long_name, "x"));
  temp_dir work;
  write_file(work / "ARCHIVE.ZIP", zip_image(all));
  launch how = archiver(work.path(), extractor_bin(), "-l");
  how.argv.back() = "members.$$$";
  const outcome r = run(how);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string list = read_file(work / "members.$$$");
  ASSERT_GT(list.size(), archiver_memory_bound);
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), members + 1);
  const std::string last =
      "8cdc1683 1 D" + std::to_string(1000 + members - 1) + "/" + long_name + "\n";
  EXPECT_EQ(list.substr(list.size() - last.size()), last);
}

// A deletion of many members that share one long name: the plan holds
// where each name lies, not the name, so its memory does not grow with
// the names' length.
TEST(faults_memory_bound, deletion_of_many_long_names) {
  constexpr int members = 150;
  const std::string long_name = "AD/" + std::string(60000, 'n') + ".RPT";
  std::vector<raw_member> all = {stored("FILE_ID.DIZ", tagged), stored("README.TXT", "read me")};
  for (int i = 0; i < members; ++i) all.push_back(stored(long_name, "x"));
  temp_dir work;
  write_file(work / "ARCHIVE.ZIP", zip_image(all));
  launch how = archiver(work.path(), adder_bin(), "-d");
  how.argv.back() = long_name;
  const outcome r = run(how);
  ASSERT_EQ(r.status, 0) << r.output.substr(0, 200);
  EXPECT_EQ(static_cast<int>(std::count(r.output.begin(), r.output.end(), '\n')), members);
  EXPECT_LT(fs::file_size(work / "ARCHIVE.ZIP"), 4096u);
}

// A ZIP64 end record whose extensible data runs 2 GiB: the adder carries it
// as it carries any other stretch, and the archive is cleaned by a whole run
// within the bound, its hole kept a hole.
TEST(faults_memory_bound, zip64_end_record_of_two_gib) {
  constexpr std::uint64_t extensible = 2ull << 30;
  temp_dir area, drive_dir;
  bounded_drive drive(drive_dir.path());
  std::string zip = zip_image({stored("FILE_ID.DIZ", tagged), stored("README.TXT", "read me")});
  const std::string end = zip.substr(zip.size() - 22);
  zip.resize(zip.size() - 22);
  const std::uint64_t end64_at = zip.size();
  auto le = [](std::uint64_t v, int n) {
    std::string s(static_cast<std::size_t>(n), '\0');
    for (int i = 0; i < n; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return s;
  };
  const std::uint64_t cd_size = (end[12] & 0xff) | (end[13] & 0xff) << 8;
  const std::uint64_t cd_at = end64_at - cd_size;
  std::string end64 = le(0x06064b50, 4) + le(44 + extensible, 8) + le(45, 2) + le(45, 2) +
                      le(0, 4) + le(0, 4) + le(2, 8) + le(2, 8) + le(cd_size, 8) + le(cd_at, 8);
  const std::string tail = le(0x07064b50, 4) + le(0, 4) + le(end64_at, 8) + le(1, 4) + end;
  const std::string archive = area / "BIG.ZIP";
  {
    int fd = open(archive.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string head = zip + end64;
    ASSERT_EQ(pwrite(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    ASSERT_EQ(pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(head.size() + extensible)),
              static_cast<ssize_t>(tail.size()));
    close(fd);
  }
  struct stat before {};
  ASSERT_EQ(stat(archive.c_str(), &before), 0);

  outcome r = run(scrub_in(area.path(), "*.ZIP", drive.root), std::chrono::seconds(120));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(drive.over_bound()), "");
  struct stat after {};
  ASSERT_EQ(stat(archive.c_str(), &after), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(after.st_size),
            static_cast<std::uint64_t>(before.st_size) - (tagged.size() - cleaned.size()));
  EXPECT_LE(after.st_blocks, before.st_blocks + 32);
  launch take = archiver(area.path(), extractor_bin(), "-o");
  take.argv[2] = "BIG.ZIP";
  ASSERT_EQ(run(take).status, 0);
  EXPECT_EQ(read_file(area / "file_id.diz"), cleaned);
}

}  // namespace
