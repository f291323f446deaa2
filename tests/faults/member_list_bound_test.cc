// An archive of 100,000 members, listed with long stored names, costs
// dizscrub no more memory than what it keeps of the list: the names to
// delete, and what --suggest counts. The stand-in extractor copies in a
// list of some 20 MiB, more than the bound the run is held to; the stand-in
// adder keeps the words it was given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

constexpr int members = 100000;

// A stored name as deep as archivers of the day wrote them, some 190 bytes.
std::string deep_name(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/member%06d.dat", i);
  return "SOURCE/LIBRARY/" + std::string(160, 'x') + name;
}

TEST(faults_member_list_bound, many_members_keep_only_what_the_pass_needs) {
  temp_dir area, drive;
  write_file(area / "MANY.ZIP", "PK\x05\x06 a stand-in");
  // Every 100th member a board's file; JUNK.BIN has the removed content but
  // shares its name with a member kept earlier in the list, so it stays
  // (the adder would delete both); DESC.SDI, the other description, last.
  std::vector<std::string> removed;
  {
    std::ofstream list(drive / "list");
    list << "0000beef 10 junk.bin\n";
    for (int i = 0; i < members; ++i) {
      if (i % 100 == 0) {
        removed.push_back("AD" + std::to_string(i) + ".TXT");
        list << "12345678 " << i << " " << removed.back() << "\n";
      } else {
        list << "9abcdef0 " << i << " " << deep_name(i) << "\n";
      }
    }
    list << "0000abcd 77 JUNK.BIN\n0000abcd 12 DESC.SDI\n";
  }
  ASSERT_GT(fs::file_size(drive / "list"), 18u << 20);
  write_file(drive / "tags", "strip-file AD*.TXT\nstrip-file-crc abcd 77\ndescription DESC.SDI\n");
  fs::create_directories(drive / "dos");
  write_script(drive / "dos/pkunzip.exe",
               "case $1 in\n"
               "  -l) cp " +
                   shell_quote(drive / "list") +
                   " \"$3\" ;;\n"
                   "  *) printf 'A tool\\r\\n' > \"$3\" ;;\n"
                   "esac\n");
  write_script(drive / "dos/pkzip.exe",
               "printf '%s\\n' \"$@\" > " + shell_quote(drive / "adder") + "\n");

  for (const char* mode : {"", "--suggest"}) {
    SCOPED_TRACE(*mode ? mode : "clean");
    launch how = scrub_in(area.path(), "*.ZIP", drive.path());
    if (*mode) how.argv.insert(how.argv.begin() + 1, mode);
    how.env["DIZSCRUB_TAGS"] = drive / "tags";
    const outcome r = run(how, std::chrono::seconds(240));
    ASSERT_EQ(r.status, 0) << r.output;
    if (!*mode) {
      std::string want = "-a\nMANY.ZIP\nfile_id.diz\n-d\n";
      for (const std::string& name : removed) want += name + "\n";
      EXPECT_TRUE(read_file(drive / "adder") == want)
          << "the adder was not given the board's files";
    }
    std::printf("%s: peak %ld KiB over a list of %ju KiB\n", *mode ? mode : "clean", r.max_rss_kib,
                static_cast<std::uintmax_t>(fs::file_size(drive / "list") >> 10));
    if (!sanitized_build()) {
      EXPECT_LT(r.max_rss_kib, 12 * 1024) << "dizscrub held the member list";
    }
  }
}

}  // namespace
