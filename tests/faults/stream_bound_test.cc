// A description of 60 MiB streams through the rewrite whatever the word
// file asks for: with tidy and strip-block the filter holds back only the
// pieces it must, so dizscrub's own memory stays a small fraction of the
// description. The stand-in extractor copies the description in, the
// stand-in adder keeps what it was given.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

TEST(faults_stream_bound, large_description_with_tidy_and_blocks) {
  // A block as boards leave them, the board's part framed and set off by
  // blank lines; cleaned, the author's lines alone with one blank line.
  const std::string block =
      "Sorting utility for file areas, version 2.1\r\n\r\n"
      ".------------------------------.\r\n"
      "| Downloaded from The Anchor   |\r\n"
      "`------------------------------'\r\n\r\n"
      "The Lighthouse\r\nSysop: Joe\r\nNode 1:234/5\r\n\r\n"
      "Keeps the descriptions in step.\r\n";
  const std::string cleaned =
      "Sorting utility for file areas, version 2.1\r\n\r\nKeeps the descriptions in step.\r\n";
  // In the middle, 20 MiB of lines without a blank line between them: one
  // block that strip-block would have to hold whole to judge it at once.
  const std::string plain = "plain line\r\n";
  const std::size_t reps = (40u << 20) / block.size() / 2, plains = (20u << 20) / plain.size();
  auto text = [&](const std::string& each) {
    std::string s;
    s.reserve(2 * reps * each.size() + plains * plain.size());
    for (std::size_t i = 0; i < reps; ++i) s += each;
    for (std::size_t i = 0; i < plains; ++i) s += plain;
    for (std::size_t i = 0; i < reps; ++i) s += each;
    return s;
  };
  std::string diz = text(block);

  temp_dir area, drive;
  write_file(area / "BIG.ZIP", "PK\x05\x06 a stand-in");
  write_file(drive / "big.diz", diz);
  diz.clear();
  diz.shrink_to_fit();
  write_file(drive / "tags", "tidy\nstrip Downloaded from\nstrip-block Sysop:\n");
  fs::create_directories(drive / "dos");
  write_script(drive / "dos/pkunzip.exe",
               "cp " + shell_quote(drive / "big.diz") + " file_id.diz\n");
  write_script(drive / "dos/pkzip.exe", "cp file_id.diz " + shell_quote(drive / "put-back") + "\n");

  launch how = scrub_in(area.path(), "*.ZIP", drive.path());
  how.env["DIZSCRUB_TAGS"] = drive / "tags";
  const outcome r = run(how, std::chrono::seconds(240));
  ASSERT_EQ(r.status, 0) << r.output;
  // Made only now: the memory of the test itself counts in its child's
  // until the child starts dizscrub.
  const std::string want = text(cleaned);
  EXPECT_TRUE(read_file(drive / "put-back") == want)
      << "the description is not cleaned as it must be";
  if (!sanitized_build()) {
    EXPECT_LT(r.max_rss_kib, 16 * 1024) << "dizscrub held the description";
  }
}

}  // namespace
