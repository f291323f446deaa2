// File areas set up to trip scrub: entries planted under the names of the
// work files, directory parts of the file specification that a shell would
// take apart, and archives or directories the user may not write. Every case
// runs scrub with the shipped archivers; nothing outside the archive being
// cleaned and the two work files may change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

constexpr uid_t nobody = 65534;

class faults_hostile_area : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(outside_);
    write_file(victim_, "precious\n");
    zip_cli(pristine_ / "A.ZIP", {{"FILE_ID.DIZ", tagged}, {"README.TXT", "read me\r\n"}});
    made_ = *members_of(pristine_ / "A.ZIP");
  }

  // A fresh area (the current directory of the run) holding A.ZIP.
  void reset_area() {
    fs::remove_all(area_);
    fs::create_directory(area_);
    fs::copy_file(pristine_ / "A.ZIP", area_ + "/A.ZIP");
  }

  bool is_cleaned(const std::string& archive) {
    std::vector<member_data> want = made_;
    want[0].data = cleaned;
    auto now = members_of(archive);
    return now && *now == want;
  }

  temp_dir root_, pristine_;
  const std::string area_ = root_ / "area";
  const std::string outside_ = root_ / "outside";
  const std::string victim_ = root_ / "outside/victim";
  std::vector<member_data> made_;
};

// Whatever stands under a work file's name is replaced or refused, never
// written through or waited on. Where the scratch file can't be written the
// archive is left alone.
TEST_F(faults_hostile_area, entries_planted_as_work_files) {
  struct planted {
    const char* what;
    std::function<void(const std::string&)> plant;  // given the area
    bool cleaned;
  } cases[] = {
      {"FIFO as scratch file", [](auto& a) { mkfifo((a + "/temp.$$$").c_str(), 0644); }, false},
      {"FIFO as description", [](auto& a) { mkfifo((a + "/file_id.diz").c_str(), 0644); }, true},
      {"directory as description", [](auto& a) { fs::create_directory(a + "/file_id.diz"); },
       false},
      {"dangling link as scratch file",
       [this](auto& a) { fs::create_symlink(outside_ + "/new", a + "/temp.$$$"); }, false},
      {"dangling link as description",
       [this](auto& a) { fs::create_symlink(outside_ + "/new", a + "/file_id.diz"); }, true},
      {"link to a directory as description",
       [this](auto& a) { fs::create_symlink(outside_, a + "/file_id.diz"); }, true},
      {"hard link as description",
       [this](auto& a) { fs::create_hard_link(victim_, a + "/file_id.diz"); }, true},
  };
  for (const planted& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    c.plant(area_);
    tree before = snapshot(root_.path());
    outcome r = run(scrub_in(area_, "*.ZIP"), std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << r.output;
    std::vector<std::string> allowed = {"area/file_id.diz", "area/temp.$$$"};
    if (c.cleaned) {
      EXPECT_TRUE(is_cleaned(area_ + "/A.ZIP"));
      allowed.push_back("area/A.ZIP");
    }
    EXPECT_EQ(changes(before, snapshot(root_.path()), allowed), "");
  }
}

// A hard link named like the scratch file, to a file elsewhere on the same
// file system. The scratch file is truncated and written in place, so it
// must be refused rather than written into the linked file.
TEST_F(faults_hostile_area, hard_link_as_scratch_file_leaves_its_target_alone) {
  reset_area();
  fs::create_hard_link(victim_, area_ + "/temp.$$$");
  outcome r = run(scrub_in(area_, "*.ZIP"), std::chrono::seconds(30));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read_file(victim_), "precious\n");
}

// The directory part reaches the archivers as one argument, untouched by
// any shell, and the work files stay in the current directory.
TEST_F(faults_hostile_area, odd_directory_parts) {
  const std::string dirs[] = {"two words", "it's \"q\"", "a;b",          "$(touch pwned)",
                              "-d",        "new\nline",  "\xe9t\xe9\xff"};
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    reset_area();
    fs::create_directory(area_ + "/" + dir);
    fs::rename(area_ + "/A.ZIP", area_ + "/" + dir + "/A.ZIP");
    tree before = snapshot(root_.path());
    outcome r = run(scrub_in(area_, dir + "/*.ZIP"));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(is_cleaned(area_ + "/" + dir + "/A.ZIP"));
    EXPECT_EQ(changes(before, snapshot(root_.path()),
                      {"area/" + dir + "/A.ZIP", "area/file_id.diz", "area/temp.$$$"}),
              "");
    EXPECT_TRUE(fs::exists(area_ + "/file_id.diz"));
  }
}

// An ordinary user (nobody) where the archive or its directory is not
// theirs to write, or the current directory is not: the archive stays as
// it was and no temporary file is left anywhere.
TEST_F(faults_hostile_area, user_without_write_permission) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run scrub as another user";
  chmod(root_.path().c_str(), 0755);
  launch probe = scrub_in(root_.path(), "");
  probe.uid = nobody;
  if (run(probe).status != 255) GTEST_SKIP() << "scrub cannot be run by user " << nobody;

  struct permission_case {
    const char* what;
    uid_t work_owner, dir_owner, archive_owner;
  } cases[] = {
      {"archive's directory not writable", nobody, 0, nobody},
      {"archive of another user in a writable directory", nobody, nobody, 0},
      {"current directory not writable", 0, nobody, nobody},
  };
  for (const permission_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    const std::string work = area_ + "/work", dir = area_ + "/files";
    fs::create_directory(work);
    fs::create_directory(dir);
    fs::rename(area_ + "/A.ZIP", dir + "/A.ZIP");
    ASSERT_EQ(chown(work.c_str(), c.work_owner, c.work_owner), 0);
    ASSERT_EQ(chown(dir.c_str(), c.dir_owner, c.dir_owner), 0);
    ASSERT_EQ(chown((dir + "/A.ZIP").c_str(), c.archive_owner, c.archive_owner), 0);
    chmod(area_.c_str(), 0755);
    tree before = snapshot(root_.path());
    launch how = scrub_in(work, dir + "/*.ZIP");
    how.uid = nobody;
    outcome r = run(how);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(
        changes(before, snapshot(root_.path()), {"area/work/file_id.diz", "area/work/temp.$$$"}),
        "");
  }
}

}  // namespace
