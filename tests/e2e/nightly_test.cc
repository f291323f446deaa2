// The nightly run over a whole file area: one tree run from a work
// directory, a quiet mail on an idle night, one line for an archive that
// could not be cleaned, and the archives of other formats left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "scrub_run.h"
#include "tests/support/files.h"
#include "tests/support/info_zip.h"
#include "tests/support/shell.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

namespace {

void make_zip(const std::string& archive,
              const std::vector<std::pair<std::string, std::string>>& members) {
  fs::create_directories(fs::path(archive).parent_path());
  const test_support::zip_run zip = test_support::zip_members(archive, members);
  ASSERT_EQ(zip.status, 0) << zip.command;
}

void make_tagged(const std::string& archive) {
  make_zip(archive, {{"FILE_ID.DIZ", "Tool\r\nPassed by Courier\r\n"}});
}

std::size_t lines_in(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The start of an archive of each other format the boards met.
struct other_format_case {
  const char* format;
  const char* line;  // after the path
  std::string head;
};

const std::vector<other_format_case>& other_formats() {
  static const std::vector<other_format_case> cases = {
      {"ARJ", "an ARJ archive", std::string("\x60\xea\x2a\x00\x1e\x06\x01\x00", 8)},
      {"LZH", "an LZH archive", std::string("\x25\x9e-lh5-\x10\x00\x00\x00", 11)},
      {"ARC", "an ARC archive", std::string("\x1a\x08TOOL.EXE\x00", 11)},
      {"RAR", "a RAR archive", std::string("Rar!\x1a\x07\x00\xcf", 8)},
      {"7z", "a 7z archive", std::string("7z\xbc\xaf\x27\x1c\x00\x04", 8)},
  };
  return cases;
}

class nightly : public ::testing::Test {
 protected:
  // The work files stay in the work directory, never among the archives.
  e2e::run_result run(const std::vector<std::string>& args) {
    return e2e::run_scrub(work_.path(), args, "");
  }
  std::string spec(const std::string& pattern = "*.ZIP") const { return area_ / pattern; }

  temp_dir work_, area_;
};

// Nothing changed and nothing failed: an archive without a description,
// archives of other formats (one under a .ZIP name) and clean ones give
// cron nothing to mail, with status 0.
TEST_F(nightly, an_idle_night_prints_nothing) {
  make_zip(area_ / "CLEAN.ZIP", {{"FILE_ID.DIZ", "Tool\r\nfor sysops\r\n"}});
  make_zip(area_ / "utils/NODIZ.ZIP", {{"README.TXT", "Passed by Courier\r\n"}});
  fs::create_directories(area_ / "utils/deep");
  write_file(area_ / "utils/OLD.ZIP", other_formats()[0].head + "rest of an ARJ archive");
  write_file(area_ / "utils/deep/UP.ZIP", other_formats()[1].head + "rest of an LZH archive");
  // Hidden directories are no part of the area.
  make_tagged(area_ / ".incoming/TAG.ZIP");
  const std::string hidden = read_file(area_ / ".incoming/TAG.ZIP");

  const e2e::run_result r = run({"--batch", "--recursive", spec()});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, "");
  EXPECT_EQ(r.errors, "");
  EXPECT_TRUE(read_file(area_ / ".incoming/TAG.ZIP") == hidden);
  EXPECT_FALSE(fs::exists(area_ / "file_id.diz"));
}

// One run for the tree: each directory's archives in turn, the top one
// first and then each subdirectory depth first in byte order, every path
// with its directory, and one summary for the whole run that counts the
// other formats.
TEST_F(nightly, the_tree_run_lists_every_directory_in_order_under_one_summary) {
  for (const char* name : {"b/TAG.ZIP", "a/TAG.ZIP", "TAG.ZIP", "a/z/TAG.ZIP", "a/B/TAG.ZIP"})
    make_tagged(area_ / name);
  make_zip(area_ / "a/NODIZ.ZIP", {{"README.TXT", "x\r\n"}});
  write_file(area_ / "b/OLD.ZIP", other_formats()[0].head);

  const e2e::run_result r = run({"--batch", "--recursive", spec()});
  EXPECT_EQ(r.status, 0) << r.errors;
  const std::string piece = "- Passed by Courier\n";
  std::string want;
  // A directory's own archives come before its subdirectories', and "B"
  // sorts before "z".
  for (const char* name : {"TAG.ZIP", "a/TAG.ZIP", "a/B/TAG.ZIP", "a/z/TAG.ZIP", "b/TAG.ZIP"})
    want += area_ / name + "\n" + piece;
  want +=
      "7 archives visited, 5 changed, 5 pieces dropped, 0 files removed, 0 could not be cleaned, "
      "1 of other formats left as they are (1 ARJ); the built-in words\n";
  EXPECT_EQ(r.output, want);
  EXPECT_EQ(r.errors, "");

  // The dry run over the same tree names each archive with a description
  // and the other format, and sees nothing left to change.
  const e2e::run_result dry = run({"--dry-run", "--recursive", spec()});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(
      dry.output,
      area_ / "TAG.ZIP\n" + area_ / "a/TAG.ZIP\n" + area_ / "a/B/TAG.ZIP\n" +
          area_ / "a/z/TAG.ZIP\n" + area_ / "b/OLD.ZIP" +
          ": an ARJ archive: left as it is; dizscrub cleans ZIP archives\n" +
          area_ /
              "b/TAG.ZIP\n"
              "7 archives visited, 5 with a description, 0 would change, 0 pieces dropped, 1 of "
              "other formats left as they are (1 ARJ); the built-in words\n");
}

// Without --recursive only the file specification's own directory counts.
TEST_F(nightly, without_the_option_the_subdirectories_stay_as_they_are) {
  make_tagged(area_ / "TAG.ZIP");
  make_tagged(area_ / "sub/TAG.ZIP");
  const std::string below = read_file(area_ / "sub/TAG.ZIP");
  const e2e::run_result r = run({"--batch", spec()});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(lines_in(r.output), 3u) << r.output;
  EXPECT_TRUE(read_file(area_ / "sub/TAG.ZIP") == below);
}

// A damaged upload is one line on standard error, naming it and the
// reason, and the status says a failure; the other archives are cleaned.
TEST_F(nightly, a_damaged_archive_is_one_line) {
  make_tagged(area_ / "TAG.ZIP");
  fs::create_directories(area_ / "up");
  write_file(area_ / "up/BAD.ZIP", "PK\x03\x04 cut short");
  // Word file asking for the comment and the member list, so that every
  // extractor run of the pass meets the damage.
  temp_dir config;
  write_file(config / "tags", "include-defaults\ncomments\nstrip-file VIRUSCAN.RPT\n");
  for (const bool with_words : {false, true}) {
    SCOPED_TRACE(with_words ? "comments and members too" : "the built-in words");
    if (with_words) setenv("DIZSCRUB_TAGS", (config / "tags").c_str(), 1);
    const e2e::run_result b = run({"--batch", "--recursive", spec()});
    if (with_words) unsetenv("DIZSCRUB_TAGS");
    EXPECT_EQ(b.status, 1);
    EXPECT_EQ(lines_in(b.errors), 1u) << b.errors;
    EXPECT_TRUE(b.errors.starts_with("dizscrub: " + area_ / "up/BAD.ZIP" + ": not cleaned: "))
        << b.errors;
    EXPECT_NE(b.errors.find("not a ZIP archive"), std::string::npos) << b.errors;
    EXPECT_NE(b.output.find(" 1 could not be cleaned"), std::string::npos) << b.output;
  }
}

// Each other format is named by a dry run, under any name, and is no
// failure.
TEST_F(nightly, other_formats_are_named_and_left_as_they_are) {
  for (const other_format_case& c : other_formats()) {
    SCOPED_TRACE(c.format);
    temp_dir area;
    write_file(area / "UPLOAD.ZIP", c.head + std::string(64, '\0'));
    const std::string before = read_file(area / "UPLOAD.ZIP");
    const e2e::run_result dry = e2e::run_scrub(work_.path(), {"--dry-run", area / "*.*"}, "");
    EXPECT_EQ(dry.status, 0) << dry.errors;
    EXPECT_TRUE(dry.output.starts_with(area / "UPLOAD.ZIP: " + c.line +
                                       ": left as it is; dizscrub cleans ZIP archives\n"))
        << dry.output;
    EXPECT_EQ(dry.errors.find("dizscrub:"), std::string::npos) << dry.errors;
    const e2e::run_result batch = e2e::run_scrub(work_.path(), {"--batch", area / "*.*"}, "");
    EXPECT_EQ(batch.status, 0) << batch.errors;
    EXPECT_EQ(batch.output, "");
    EXPECT_TRUE(read_file(area / "UPLOAD.ZIP") == before);
  }
}

// A missing directory is one clear line and status 1, with no summary
// that would say the run went through.
TEST_F(nightly, a_missing_directory_is_one_line_and_no_summary) {
  for (const char* option : {"--batch", "--dry-run"}) {
    for (const bool tree : {false, true}) {
      SCOPED_TRACE(std::string(option) + (tree ? " --recursive" : ""));
      std::vector<std::string> args = {option};
      if (tree) args.push_back("--recursive");
      args.push_back(area_ / "gone/*.ZIP");
      const e2e::run_result r = run(args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.output, "");
      EXPECT_EQ(lines_in(r.errors), 1u) << r.errors;
      EXPECT_NE(r.errors.find("cannot read the directory"), std::string::npos) << r.errors;
    }
  }
}

// Symbolic links in the tree are held to the rule of the links on the file
// specification's path: a link back up is followed but visits nothing
// twice; another user's link in a directory others may write is one line,
// and its directory is skipped.
TEST_F(nightly, links_in_the_tree_follow_the_directory_rule) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a link to another user";
  make_tagged(area_ / "TAG.ZIP");
  make_tagged(area_ / "real/TAG.ZIP");
  fs::create_symlink("..", area_ / "real/up");
  temp_dir outside;
  make_tagged(outside / "TAG.ZIP");
  const std::string theirs = read_file(outside / "TAG.ZIP");
  fs::create_directories(area_ / "shared");
  ASSERT_EQ(chmod((area_ / "shared").c_str(), 0777), 0);
  fs::create_symlink(outside.path(), area_ / "shared/theirs");
  ASSERT_EQ(lchown((area_ / "shared/theirs").c_str(), 65534, 65534), 0);

  const e2e::run_result r = run({"--batch", "--recursive", spec()});
  EXPECT_EQ(r.status, 1) << "a directory was skipped";
  EXPECT_EQ(lines_in(r.errors), 1u) << r.errors;
  EXPECT_NE(r.errors.find("the symbolic link " + area_ / "shared/theirs"), std::string::npos)
      << r.errors;
  EXPECT_NE(r.errors.find(" is skipped\n"), std::string::npos) << r.errors;
  EXPECT_EQ(r.output, area_ / "TAG.ZIP\n- Passed by Courier\n" +
                          area_ /
                              "real/TAG.ZIP\n- Passed by Courier\n"
                              "2 archives visited, 2 changed, 2 pieces dropped, 0 files removed, 0 "
                              "could not be cleaned; the built-in words\n");
  EXPECT_TRUE(read_file(outside / "TAG.ZIP") == theirs);
}

// A directory of the tree that another run holds is skipped with one line,
// the rest of the area is cleaned, and the status tells cron that not all
// of it was.
TEST_F(nightly, a_directory_another_run_holds_is_skipped_and_fails_the_run) {
  make_tagged(area_ / "TAG.ZIP");
  make_tagged(area_ / "busy/TAG.ZIP");
  const std::string busy = read_file(area_ / "busy/TAG.ZIP");
  const int fd = ::open((area_ / "busy").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const e2e::run_result r = run({"--batch", "--recursive", spec()});
  ::close(fd);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(lines_in(r.errors), 1u) << r.errors;
  EXPECT_NE(r.errors.find("another run holds the lock on the directory"), std::string::npos)
      << r.errors;
  EXPECT_EQ(r.output.rfind(area_ / "TAG.ZIP\n- Passed by Courier\n", 0), 0u) << r.output;
  EXPECT_TRUE(read_file(area_ / "busy/TAG.ZIP") == busy);
}

// --recursive stands before or after the mode's option, as a Unix user
// writes options in any order.
TEST_F(nightly, the_options_go_in_either_order) {
  make_tagged(area_ / "TAG.ZIP");
  make_tagged(area_ / "sub/TAG.ZIP");
  const e2e::run_result a = run({"--dry-run", "--recursive", spec()});
  const e2e::run_result b = run({"--recursive", "--dry-run", spec()});
  EXPECT_EQ(a.status, 0) << a.errors;
  EXPECT_NE(a.output.find(area_ / "sub/TAG.ZIP\n"), std::string::npos) << a.output;
  EXPECT_EQ(b.status, a.status) << b.errors;
  EXPECT_EQ(b.output, a.output);
}

}  // namespace
