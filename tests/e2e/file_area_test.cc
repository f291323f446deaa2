// dizscrub with the shipped archivers on real ZIP archives made by Info-ZIP zip.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scrub_run.h"
#include "tests/support/descriptions.h"
#include "tests/support/files.h"
#include "tests/support/info_zip.h"
#include "tests/support/shell.h"

namespace fs = std::filesystem;
using test_support::capture_output;
using test_support::cleaned;
using test_support::read_file;
using test_support::shell_quote;
using test_support::tagged;
using test_support::temp_dir;
using test_support::write_file;

namespace {

class file_area : public ::testing::Test {
 protected:
  std::string area(const std::string& name) const { return area_ / name; }

  // Makes an archive as it arrives from another board: the members are
  // given as name and bytes, all dated 1995-03-14 21:07:42 local time.
  void make_zip(const std::string& archive,
                const std::vector<std::pair<std::string, std::string>>& members) {
    const test_support::zip_run zip = test_support::zip_members(area(archive), members);
    ASSERT_EQ(zip.status, 0) << zip.command;
    timespec times[2] = {{800000000, 0}, {800000001, 500}};
    ASSERT_EQ(utimensat(AT_FDCWD, area(archive).c_str(), times, 0), 0);
  }

  std::string member(const std::string& archive, const std::string& name) {
    return capture_output("unzip -p " + shell_quote(area(archive)) + " " + shell_quote(name));
  }
  // Name and date of every member, as "NAME yyyymmdd.hhmmss" lines.
  std::string listing(const std::string& archive) {
    return capture_output("unzip -Z -T " + shell_quote(area(archive)) +
                          " | awk 'NF >= 9 && $1 ~ /^-/ { print $9, $8 }'");
  }

  e2e::run_result dizscrub(const std::vector<std::string>& args) {
    return e2e::run_scrub(area_.path(), args, "");  // the shipped drive
  }

  temp_dir area_;
};

TEST_F(file_area, cleans_descriptions_and_keeps_everything_else) {
  make_zip("TOOL.ZIP", {{"FILE_ID.DIZ", tagged},
                        {"TOOL.EXE", std::string(5000, 'x') + "end"},
                        {"README.TXT", "read me\r\n"}});
  make_zip("clean.zip", {{"file_id.diz", cleaned}, {"A.TXT", "a"}});
  make_zip("NODIZ.ZIP", {{"NOTES.TXT", "notes\r\n"}});
  std::string nodiz_before = read_file(area("NODIZ.ZIP"));
  std::string listing_before = listing("TOOL.ZIP");
  std::string comment = "echo 'Board comment' | zip -q -z " + shell_quote(area("TOOL.ZIP"));
  ASSERT_EQ(std::system(comment.c_str()), 0);
  const timespec times[2] = {{800000000, 0}, {800000001, 500}};
  ASSERT_EQ(utimensat(AT_FDCWD, area("TOOL.ZIP").c_str(), times, 0), 0);
  chmod(area("TOOL.ZIP").c_str(), 0640);

  EXPECT_EQ(dizscrub({"*.zip"}).status, 0);

  EXPECT_EQ(member("TOOL.ZIP", "FILE_ID.DIZ"), cleaned);
  EXPECT_EQ(member("TOOL.ZIP", "TOOL.EXE"), std::string(5000, 'x') + "end");
  EXPECT_EQ(member("TOOL.ZIP", "README.TXT"), "read me\r\n");
  EXPECT_EQ(listing("TOOL.ZIP"), listing_before);  // names and dates, one description
  EXPECT_NE(capture_output("unzip -z " + shell_quote(area("TOOL.ZIP"))).find("Board comment"),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(area("TOOL.ZIP").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 800000001);
  EXPECT_EQ(st.st_mtim.tv_nsec, 500);
  EXPECT_EQ(member("clean.zip", "file_id.diz"), cleaned);
  EXPECT_EQ(read_file(area("NODIZ.ZIP")), nodiz_before);
  EXPECT_EQ(std::system(("cd " + shell_quote(area_.path()) + " && unzip -tqq TOOL.ZIP").c_str()),
            0);
}

// Links and FIFOs planted in the file area: nothing outside the archive
// being cleaned and the two work files may change, and nothing may hang. A
// link named like a work file stops the run before the first archive.
TEST_F(file_area, planted_links_and_fifos_change_nothing_else) {
  temp_dir outside;
  const std::string victim = outside / "victim";
  write_file(victim, "precious\n");
  make_zip("A.ZIP", {{"FILE_ID.DIZ", tagged}});
  std::string before = read_file(area("A.ZIP"));
  ASSERT_EQ(mkfifo(area("pipe.zip").c_str(), 0644), 0);
  fs::create_symlink(victim, area("link.zip"));

  for (const char* work : {"temp.$$$", "file_id.diz"}) {
    SCOPED_TRACE(work);
    fs::create_symlink(victim, area(work));
    const e2e::run_result r = dizscrub({"*.zip"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "dizscrub: " + std::string(work) +
                            " in the current directory is a symbolic link; nothing cleaned\n");
    EXPECT_EQ(read_file(victim), "precious\n");
    EXPECT_EQ(read_file(area("A.ZIP")), before);
    EXPECT_TRUE(fs::is_symlink(area(work)));
    fs::remove(area(work));
  }

  EXPECT_EQ(dizscrub({"*.zip"}).status, 0);
  EXPECT_EQ(read_file(victim), "precious\n");
  EXPECT_EQ(member("A.ZIP", "FILE_ID.DIZ"), cleaned);
  EXPECT_FALSE(fs::is_symlink(area("file_id.diz")));
}

TEST_F(file_area, read_only_archive_and_directory_are_left_alone) {
  make_zip("RO.ZIP", {{"FILE_ID.DIZ", tagged}});
  chmod(area("RO.ZIP").c_str(), 0444);
  std::string before = read_file(area("RO.ZIP"));
  EXPECT_EQ(dizscrub({"*.ZIP"}).status, 0);
  EXPECT_EQ(read_file(area("RO.ZIP")), before);

  // A directory of archives the adder cannot write into; the work files
  // live in the (writable) current directory.
  fs::create_directory(area("locked"));
  make_zip("locked/L.ZIP", {{"FILE_ID.DIZ", tagged}});
  std::string locked_before = read_file(area("locked/L.ZIP"));
  chmod(area("locked").c_str(), 0555);
  if (access(area("locked").c_str(), W_OK) == 0) {
    // Root writes anywhere; the archive is then simply cleaned.
    EXPECT_EQ(dizscrub({"locked/*.ZIP"}).status, 0);
    EXPECT_EQ(member("locked/L.ZIP", "FILE_ID.DIZ"), cleaned);
  } else {
    EXPECT_EQ(dizscrub({"locked/*.ZIP"}).status, 0);
    EXPECT_EQ(read_file(area("locked/L.ZIP")), locked_before);
  }
}

// An archive that is itself named like the description must not be
// replaced by what it holds: the run is refused.
TEST_F(file_area, archive_named_like_the_description_keeps_its_members) {
  make_zip("file_id.diz", {{"FILE_ID.DIZ", tagged}, {"TOOL.EXE", "tool"}});
  std::string before = read_file(area("file_id.diz"));
  e2e::run_result r = dizscrub({"*.*"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.errors,
            "dizscrub: file_id.diz in the current directory is an archive, which the run would "
            "overwrite; nothing cleaned\n");
  EXPECT_EQ(read_file(area("file_id.diz")), before);
}

TEST_F(file_area, odd_archive_names) {
  const std::string names[] = {"two words.zip",      "it's \"q\".zip", "a;b.zip",
                               "$(touch pwned).zip", "-o.zip",         "new\nline.zip",
                               "\xe9t\xe9.zip"};
  for (const std::string& name : names) make_zip(name, {{"FILE_ID.DIZ", tagged}});
  EXPECT_EQ(dizscrub({"*.zip"}).status, 0);
  for (const std::string& name : names) EXPECT_EQ(member(name, "FILE_ID.DIZ"), cleaned) << name;
  EXPECT_FALSE(fs::exists(area("pwned")));
}

// The manual's recipe for a whole file base: one run for each directory,
// the work files of all of them in one scratch directory, none left in the
// file base.
TEST_F(file_area, whole_file_base_from_a_scratch_directory) {
  const std::string dirs[] = {"utils", "utils/old", "games"};
  fs::create_directories(area("empty"));
  for (const std::string& dir : dirs) fs::create_directories(area(dir));
  for (const std::string& dir : dirs)
    make_zip(dir + "/TOOL.ZIP", {{"FILE_ID.DIZ", tagged}, {"README.TXT", "read me\r\n"}});
  temp_dir scratch;
  const std::string bin = fs::path(DIZSCRUB_BIN).parent_path().string();
  const std::string recipe = "cd " + shell_quote(scratch.path()) + " && PATH=" + shell_quote(bin) +
                             ":$PATH find " + shell_quote(area_.path()) +
                             " -type d -exec dizscrub '{}/*.ZIP' \\; </dev/null >/dev/null";
  ASSERT_EQ(test_support::run_shell(recipe), 0) << recipe;
  for (const std::string& dir : dirs)
    EXPECT_EQ(member(dir + "/TOOL.ZIP", "FILE_ID.DIZ"), cleaned) << dir;
  std::vector<std::string> left;
  for (const auto& e : fs::recursive_directory_iterator(area_.path()))
    if (e.path().extension() != ".ZIP" && !e.is_directory()) left.push_back(e.path());
  EXPECT_EQ(left, std::vector<std::string>{});
  EXPECT_TRUE(fs::exists(scratch / "file_id.diz"));
  EXPECT_TRUE(fs::exists(scratch / "temp.$$$"));
}

}  // namespace
