// File areas set up to trip dizscrub: entries planted under the names of the
// work files, directory parts of the file specification that a shell would
// take apart, and archives or directories the user may not write. Every case
// runs dizscrub with the shipped archivers; nothing outside the archive being
// cleaned and the two work files may change.
#include <gtest/gtest.h>
#include <signal.h>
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

// Whatever stands under a work file's name and is not a file of the
// runner's own stops the run before the first archive: it is never written
// through or waited on, and nothing changes.
TEST_F(faults_hostile_area, entries_planted_as_work_files) {
  struct planted {
    const char* what;
    std::function<void(const std::string&)> plant;  // given the area
  } cases[] = {
      {"FIFO as scratch file", [](auto& a) { mkfifo((a + "/temp.$$$").c_str(), 0644); }},
      {"FIFO as description", [](auto& a) { mkfifo((a + "/file_id.diz").c_str(), 0644); }},
      {"directory as description", [](auto& a) { fs::create_directory(a + "/file_id.diz"); }},
      {"dangling link as scratch file",
       [this](auto& a) { fs::create_symlink(outside_ + "/new", a + "/temp.$$$"); }},
      {"dangling link as description",
       [this](auto& a) { fs::create_symlink(outside_ + "/new", a + "/file_id.diz"); }},
      {"link to a directory as description",
       [this](auto& a) { fs::create_symlink(outside_, a + "/file_id.diz"); }},
      {"hard link as description",
       [this](auto& a) { fs::create_hard_link(victim_, a + "/file_id.diz"); }},
  };
  for (const planted& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    c.plant(area_);
    tree before = snapshot(root_.path());
    outcome r = run(scrub_in(area_, "*.ZIP"), std::chrono::seconds(30));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(changes(before, snapshot(root_.path())), "");
  }
}

// A hard link named like the scratch file, to a file elsewhere on the same
// file system. The scratch file is truncated and written in place, so it
// must be refused rather than written into the linked file.
TEST_F(faults_hostile_area, hard_link_as_scratch_file_leaves_its_target_alone) {
  reset_area();
  fs::create_hard_link(victim_, area_ + "/temp.$$$");
  outcome r = run(scrub_in(area_, "*.ZIP"), std::chrono::seconds(30));
  EXPECT_EQ(r.status, 1) << r.output;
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
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run dizscrub as another user";
  if (auto why = others_cannot_run(nobody)) GTEST_SKIP() << *why;
  chmod(root_.path().c_str(), 0755);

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
    launch how = reachable_by_others(scrub_in(work, dir + "/*.ZIP"));
    how.uid = nobody;
    outcome r = run(how);
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(
        changes(before, snapshot(root_.path()), {"area/work/file_id.diz", "area/work/temp.$$$"}),
        "");
  }
}

// A work file in the current directory that holds an archive would be
// overwritten by the first pass: the run is refused before anything is
// written, with one line saying why, and every file stays as it was.
TEST_F(faults_hostile_area, archive_as_a_work_file_stops_the_run) {
  const std::string zip = zip_image({stored("FILE_ID.DIZ", tagged), stored("TOOL.EXE", "tool")});
  std::string commented = zip;  // an archive comment after the end record
  const std::string comment = "Uploaded to the board\r\n";
  commented[commented.size() - 2] = static_cast<char>(comment.size());
  commented += comment;
  struct work_archive {
    const char* what;
    const char* name;
    std::string bytes;
    const char* spec;
  } cases[] = {
      {"ZIP as the scratch file", "temp.$$$", zip, "*.ZIP"},
      {"ZIP as the scratch file, found by the search too", "temp.$$$", zip, "*.*"},
      {"ZIP as the description", "file_id.diz", zip, "*.*"},
      {"ZIP without members as the description", "file_id.diz", zip_image({}), "*.ZIP"},
      {"self-extracting ZIP with a comment as the scratch file", "temp.$$$",
       "MZ" + std::string(3000, '\x90') + commented, "*.ZIP"},
      {"ARJ archive as the description", "file_id.diz",
       std::string("\x60\xea\x2a\x00", 4) + std::string(200, 'x'), "*.ZIP"},
      {"LHA archive as the scratch file", "temp.$$$", "\x24\x5a-lh5-" + std::string(200, 'y'),
       "*.ZIP"},
  };
  for (const work_archive& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    write_file(area_ + "/" + c.name, c.bytes);
    tree before = snapshot(root_.path());
    outcome r = run(scrub_in(area_, c.spec), std::chrono::seconds(30));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "dizscrub: " + std::string(c.name) +
                            " in the current directory is an archive, which the run would "
                            "overwrite; nothing cleaned\n");
    EXPECT_EQ(changes(before, snapshot(root_.path())), "");
  }
}

// An uploaded description or comment that passes the extractor's archive
// test but would fail it once rewritten (its CR dropped, its LF written as
// CR LF, its text ended at a 1Ah, a tag line in front of it dropped): the
// pass refuses it with one line, leaves that text in its archive as it was
// and the work files empty, so the next run in the directory is not stopped.
TEST_F(faults_hostile_area, text_the_rewrite_would_turn_into_an_archive) {
  const std::string end_record = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  struct turned {
    const char* what;
    std::string diz, comment;  // the upload's; an empty comment: none
    const char* line;          // what dizscrub says of it
  } cases[] = {
      {"CR before an ARJ mark", "\r\x60\xea Cool Tool v1.0\r\n", "", "the description"},
      {"LF before an LHA method", "\n-lh5- Cool Tool v1.0\r\n", "", "the description"},
      {"end record ended by 1Ah", "Cool Tool v1.0\r\n" + end_record + "\x1a more text\r\n", "",
       "the description"},
      {"tag line before an ARJ mark", " Courier: Moth of Iron Crane\r\n\x60\xea Cool Tool\r\n", "",
       "the description"},
      {"comment: tag line before an ARJ mark", tagged,
       " Courier: Moth of Iron Crane\r\n\x60\xea Uploaded here\r\n", "the comment"},
  };
  temp_dir config;
  write_file(config / "tags", "comments\ninclude-defaults\n");
  for (const turned& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    std::string upload = zip_image({stored("FILE_ID.DIZ", c.diz), stored("TOOL.EXE", "tool")});
    upload[upload.size() - 2] = static_cast<char>(c.comment.size());
    upload += c.comment;
    write_file(area_ + "/UPLOAD.ZIP", upload);
    launch how = scrub_in(area_, "UPLOAD.ZIP");
    how.env["DIZSCRUB_TAGS"] = config / "tags";
    outcome r = run(how, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("dizscrub: UPLOAD.ZIP: " + std::string(c.line) +
                            " is left as it was: cleaned, it would look like an archive\n"),
              std::string::npos)
        << r.output;
    if (c.comment.empty()) {
      EXPECT_EQ(read_file(area_ + "/UPLOAD.ZIP"), upload);
      EXPECT_EQ(read_file(area_ + "/file_id.diz"), "");
      EXPECT_EQ(read_file(area_ + "/temp.$$$"), "");
    } else {
      EXPECT_EQ(read_file(area_ + "/comment.$$$"), "");
      const std::string now = read_file(area_ + "/UPLOAD.ZIP");
      EXPECT_TRUE(now.ends_with(c.comment)) << "the comment stays as it was";
    }

    outcome next = run(scrub_in(area_, "A.ZIP"), std::chrono::seconds(30));
    EXPECT_EQ(next.status, 0) << next.output;
    EXPECT_TRUE(is_cleaned(area_ + "/A.ZIP")) << next.output;
  }
}

// What an earlier run leaves under the work files' names is text, however
// odd its bytes, and is simply overwritten.
TEST_F(faults_hostile_area, leftover_work_files_are_overwritten) {
  const std::string leftovers[][2] = {
      {"\xc9\xcd\xcd\xbb Board \x1b[1;32mART\x1b[0m\r\nPK-style words: PKZIP, PK\x03\x04 "
       "inside\r\n",
       "Scratch\r\ncopy\r\n"},
      {std::string("Text\0with a NUL\r\n\x1a", 18) + "SAUCE00 trailing record", ""},
      {"", "PK"},
  };
  for (const auto& left : leftovers) {
    reset_area();
    write_file(area_ + "/file_id.diz", left[0]);
    write_file(area_ + "/temp.$$$", left[1]);
    outcome r = run(scrub_in(area_, "*.*"), std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(is_cleaned(area_ + "/A.ZIP")) << r.output;
    EXPECT_EQ(read_file(area_ + "/file_id.diz"), cleaned);
    EXPECT_EQ(read_file(area_ + "/temp.$$$"), tagged);
  }
}

// Whoever starts dizscrub may leave SIGCHLD ignored (the archivers' ends are
// then never waited for) or the standard handles closed (the archive or a
// work file would take their numbers); the run cleans all the same.
TEST_F(faults_hostile_area, inherited_process_state) {
  struct inherited {
    const char* what;
    void (*before_exec)();
  } cases[] = {
      {"SIGCHLD ignored", [] { signal(SIGCHLD, SIG_IGN); }},
      {"all standard handles closed",
       [] {
         close(0);
         close(1);
         close(2);
       }},
  };
  for (const inherited& c : cases) {
    SCOPED_TRACE(c.what);
    reset_area();
    tree before = snapshot(root_.path());
    launch how = scrub_in(area_, "*.ZIP");
    how.before_exec = c.before_exec;
    outcome r = run(how, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(is_cleaned(area_ + "/A.ZIP")) << r.output;
    EXPECT_EQ(changes(before, snapshot(root_.path()),
                      {"area/A.ZIP", "area/file_id.diz", "area/temp.$$$"}),
              "");
  }
}

}  // namespace
