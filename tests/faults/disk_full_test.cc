// A disk that fills up in the middle of a clean: during the copy into the
// scratch file, during the filter's rewrite of the description, and during
// the adder's rewrite of the archive. The work files live on a small tmpfs
// whose size is shaped so that the step under test is the one that runs out
// of room. Where no tmpfs can be mounted (no privileges, or
// DIZSCRUB_FAULTS_NO_MOUNT set), a limit on the size of any one file that
// dizscrub and the archivers write stands in for the full disk.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
std::uint64_t pages(std::uint64_t bytes) { return (bytes + page - 1) / page; }

// A description of short lines ending in a bare line feed, which the copy
// pass writes back as CR LF: the scratch copy is half as big again as the
// description, and so is what the filter writes. Its tags come first.
const std::string tag_lines = "Courier line\nPassed thru Moth\n";
std::string untagged_lines(std::size_t lines) {
  std::string d;
  for (std::size_t i = 0; i < lines; ++i) d += "a\n";
  return d;
}
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

class faults_full_disk : public ::testing::Test {
 protected:
  void SetUp() override {
    disk_ = root_ / "disk";
    fs::create_directory(disk_);
    fs::create_directory(root_ / "area");
  }
  void TearDown() override { unmount(); }

  // A tmpfs of the given size at disk_; false where none can be mounted.
  bool mount_disk(std::uint64_t bytes) {
    unmount();
    if (const char* s = std::getenv("DIZSCRUB_FAULTS_NO_MOUNT"); s && *s) return false;
    std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    mounted_ = ::mount("tmpfs", disk_.c_str(), "tmpfs", 0, options.c_str()) == 0;
    return mounted_;
  }
  void unmount() {
    if (mounted_ && ::umount2(disk_.c_str(), 0) != 0) ::umount2(disk_.c_str(), MNT_DETACH);
    mounted_ = false;
    fs::remove_all(disk_);
    fs::create_directory(disk_);
  }

  // The hidden temporary files the archivers left on the disk.
  std::string leftovers() const {
    std::string names;
    for (const auto& e : fs::directory_iterator(disk_))
      if (e.path().filename().string()[0] == '.') names += e.path().filename().string() + " ";
    return names;
  }

  temp_dir root_;
  std::string disk_;
  bool mounted_ = false;
};

// The disk has room for the description but not for its scratch copy, or
// for both but not for the filter's rewrite. The archive lives off the
// small disk; it must come out of the run as it went in.
TEST_F(faults_full_disk, description_rewrite_runs_out_of_room) {
  const std::string body = untagged_lines(100000), description = tag_lines + body;
  const std::uint64_t d = description.size(), c = crlf(description).size();
  const std::string filtered = crlf(body);
  struct phase_case {
    const char* phase;
    std::uint64_t disk;  // tmpfs size
    rlim_t file_limit;   // its stand-in: the largest file that can be written
  } cases[] = {
      // The extracted description fits; its scratch copy does not.
      {"copy pass", (pages(d) + pages(c) / 2) * page, static_cast<rlim_t>(d + (c - d) / 2)},
      // Description and copy fit; the truncated description's rewrite, the
      // bigger of the two, does not. A per-file limit can't tell the two
      // passes apart.
      {"filter pass", (pages(d) + pages(c) + (pages(c) - pages(d)) / 2) * page, 0},
  };
  const std::string archive = root_ / "area/BIG.ZIP";
  zip_cli(archive, {{"FILE_ID.DIZ", description}, {"README.TXT", "read me\r\n"}});
  const std::string before = read_file(archive);

  for (const phase_case& pc : cases) {
    SCOPED_TRACE(pc.phase);
    launch how = scrub_in(disk_, root_ / "area/*.ZIP");
    if (!mount_disk(pc.disk)) {
      if (pc.file_limit == 0) {
        std::printf("%s: skipped, needs a tmpfs\n", pc.phase);
        continue;
      }
      how.fsize_limit = pc.file_limit;
    }
    outcome r = run(how);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(archive), before);
    EXPECT_EQ(leftovers(), "");

    // The run stopped at the pass under test.
    const std::string diz = read_file(disk_ + "/file_id.diz");
    const std::string scratch = read_file(disk_ + "/temp.$$$");
    if (std::string(pc.phase) == "copy pass") {
      EXPECT_EQ(diz, description);
      EXPECT_LT(scratch.size(), c);
      EXPECT_EQ(scratch, crlf(description).substr(0, scratch.size()));
    } else {
      EXPECT_EQ(scratch, crlf(description));
      EXPECT_LT(diz.size(), filtered.size());
      EXPECT_EQ(diz, filtered.substr(0, diz.size()));
    }
  }
}

// The archive shares the small disk with the work files and there is no
// room for its rewritten copy. The member after which the archive changes
// decides how the adder writes: with the description last, everything
// before it is copied over as a block; with it first, member by member.
TEST_F(faults_full_disk, adder_runs_out_of_room_for_the_new_archive) {
  std::mt19937_64 bytes(7);
  std::string payload(1 << 20, '\0');
  for (char& ch : payload) ch = static_cast<char>(bytes());
  struct order_case {
    const char* order;
    std::vector<std::pair<std::string, std::string>> members;
  } cases[] = {
      {"description last", {{"DATA.BIN", payload}, {"FILE_ID.DIZ", tagged}}},
      {"description first", {{"FILE_ID.DIZ", tagged}, {"DATA.BIN", payload}}},
  };
  for (const order_case& oc : cases) {
    SCOPED_TRACE(oc.order);
    temp_dir src;
    zip_cli(src / "TOOL.ZIP", oc.members, "-q -X -0");
    const std::string before = read_file(src / "TOOL.ZIP");
    const std::uint64_t z = before.size();

    launch how = scrub_in(disk_, "*.ZIP");
    // Room for the archive, the work files and half a copy of the archive.
    if (!mount_disk((pages(z) + 4 + pages(z) / 2) * page))
      how.fsize_limit = static_cast<rlim_t>(z / 2);
    fs::copy_file(src / "TOOL.ZIP", disk_ + "/TOOL.ZIP");
    outcome r = run(how);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(read_file(disk_ + "/TOOL.ZIP"), before);
    EXPECT_EQ(leftovers(), "");
    // It was the adder that failed: the description had been cleaned.
    EXPECT_EQ(read_file(disk_ + "/file_id.diz"), cleaned);
  }
}

}  // namespace
