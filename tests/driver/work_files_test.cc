#include "driver/work_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>

#include "tests/support/fresh_dir.h"

namespace {

using namespace std::string_literals;

platform::file_ends ends_of(const std::string& bytes) {
  platform::file_ends e;
  e.size = bytes.size();
  e.head = bytes.substr(0, archive_head);
  e.tail = bytes.substr(bytes.size() > archive_tail ? bytes.size() - archive_tail : 0);
  return e;
}

// A ZIP end record for an archive without members, with the comment length
// stated and the comment bytes that follow.
std::string end_record(std::size_t stated, const std::string& comment = "") {
  return "PK\x05\x06"s + std::string(16, '\0') + static_cast<char>(stated & 0xff) +
         static_cast<char>(stated >> 8) + comment;
}

struct bytes_case {
  const char* what;
  std::string bytes;
  bool archive;
};

// Archives by their signatures, and the texts an earlier run leaves, which
// must never be taken for one.
TEST(looks_like_archive, knows_archives_from_leftover_text) {
  const std::string long_comment(65535, 'c');
  const bytes_case cases[] = {
      {"ZIP local header", "PK\x03\x04\x14\x00\x00\x00"s + std::string(40, 'z'), true},
      {"ZIP without members", end_record(0), true},
      {"split ZIP", "PK\x07\x08PK\x03\x04"s + std::string(40, 'z'), true},
      {"self-extracting ZIP", "MZ" + std::string(70000, '\x90') + end_record(0), true},
      {"end record with the longest comment", "MZ" + end_record(65535, long_comment), true},
      {"ARJ", "\x60\xea\x2a\x00"s + std::string(40, 'a'), true},
      {"RAR", "Rar!\x1a\x07\x00"s + std::string(40, 'r'), true},
      {"LHA", "\x24\x5a-lh5-"s + std::string(40, 'l'), true},
      {"ZOO", "ZOO 2.10 Archive.\x1a\x00\x00\xdc\xa7\xc4\xfd"s + std::string(40, 'o'), true},
      {"ARC", "\x1a\x08TOOL.EXE\0\0\0\0\0"s + std::string(40, '\0'), true},
      {"7-Zip", "7z\xbc\xaf\x27\x1c"s + std::string(40, '7'), true},
      {"gzip", "\x1f\x8b\x08\x00"s + std::string(40, 'g'), true},

      {"empty", "", false},
      {"tagged description", "Some Tool 1.0\r\n .:. Passed thru Old Anvils .:.\r\n", false},
      {"ZIP words in text", "Unpack with PKUNZIP.\r\nPK\x03\x04 is the signature.\r\n", false},
      {"end record whose comment runs short", "Text " + end_record(10, "only 8 b"), false},
      {"end record with more after its comment", "Text " + end_record(2, "ab") + "more", false},
      {"end record cut short", "Text PK\x05\x06\0\0\0\0", false},
      {"text after an end-of-file mark",
       "\x1a"
       "End of text\r\n",
       false},
      {"LHA-like words", "  -lol- a note\r\n", false},
      {"box drawing and ANSI colours", "\xc9\xcd\xcd\xbb\x1b[1;32m Board \x1b[0m\r\n", false},
      {"two bytes", "PK", false},
  };
  for (const bytes_case& c : cases) {
    EXPECT_EQ(looks_like_archive(ends_of(c.bytes)), c.archive) << c.what;
  }
}

class work_file_rule : public fresh_dir_test {};

// What stands under a work file's name before the run: nothing, or a file
// of the runner's own with one name, may be used; anything else is named
// with what is wrong with it.
TEST_F(work_file_rule, names_the_first_work_file_that_is_not_the_runners_own) {
  auto file = [](const char* name) { std::ofstream(name) << "text\r\n"; };
  struct rule_case {
    const char* what;
    std::function<void()> plant;
    const char* name;  // null when the work files may be used
    std::string why;
  } cases[] = {
      {"none there", [] {}, nullptr, ""},
      {"both the runner's own",
       [&] {
         file("file_id.diz");
         file("temp.$$$");
       },
       nullptr, ""},
      {"scratch file a link", [] { symlink("elsewhere", "temp.$$$"); }, "temp.$$$",
       "is a symbolic link"},
      {"description a directory", [] { mkdir("file_id.diz", 0700); }, "file_id.diz",
       "is a directory"},
      {"scratch file a FIFO", [] { mkfifo("temp.$$$", 0600); }, "temp.$$$",
       "is not a regular file"},
      {"description with a second name",
       [&] {
         file("file_id.diz");
         link("file_id.diz", "copy");
       },
       "file_id.diz", "has 2 names (hard links), so it is not the run's own"},
  };
  for (const rule_case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directory(dir_);
    std::filesystem::current_path(dir_);
    c.plant();
    std::optional<work_file_fault> fault = work_file_breaking_rule(work_files(false));
    ASSERT_EQ(fault.has_value(), c.name != nullptr);
    if (fault) {
      EXPECT_STREQ(fault->name, c.name);
      EXPECT_EQ(fault->why, c.why);
    }
  }
}

}  // namespace

namespace {

// The member list and the other descriptions' work files join the run's
// work files only where the word file asks for them.
TEST(work_files, the_member_list_and_other_descriptions_where_asked_for) {
  const auto names = [](const work_files& w) {
    return std::vector<std::string>(w.names().begin(), w.names().end());
  };
  EXPECT_EQ(names(work_files(false)), (std::vector<std::string>{"file_id.diz", "temp.$$$"}));
  member_rules m;
  m.files = {{file_entry::by::name, "VIRUSCAN.RPT", 0, 0, 1}};
  EXPECT_EQ(names(work_files(true, m)),
            (std::vector<std::string>{"file_id.diz", "temp.$$$", "comment.$$$", "members.$$$"}));
  m.files.clear();
  m.descriptions = {"DESC.SDI", "Info.Sdi"};
  EXPECT_EQ(
      names(work_files(false, m)),
      (std::vector<std::string>{"file_id.diz", "temp.$$$", "members.$$$", "desc.sdi", "info.sdi"}));
}

}  // namespace
