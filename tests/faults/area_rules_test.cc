// What the places of a run must be, and what a run leaves in them: a
// current directory where nobody else may move the work files, a directory
// of the file specification that can be read, a rewritten archive with no
// access list it did not have, and nothing left of a rewrite that a kill
// cut short.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

constexpr uid_t nobody = 65534;

class faults_area_rules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    chmod(root_.path().c_str(), 0755);
    zip_cli(pristine_ / "A.ZIP", {{"FILE_ID.DIZ", tagged}});
  }

  void fresh(const std::string& dir, uid_t owner, mode_t mode) {
    fs::remove_all(dir);
    fs::create_directory(dir);
    ASSERT_EQ(chown(dir.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(dir.c_str(), mode), 0);
  }

  temp_dir root_, pristine_;
  const std::string area_ = root_ / "area";
  const std::string work_ = root_ / "work";
};

// Whoever may rename or remove the runner's files in the current directory
// can put their own file under a work name just before the adder takes it.
TEST_F(faults_area_rules, current_directory_others_could_rearrange) {
  const struct cwd_case {
    const char* what;
    uid_t owner;
    mode_t mode;
    std::string refused;  // the reason in the line, or empty when the run goes on
  } cases[] = {
      {"another user's, closed to everyone else", nobody, 0700,
       "the current directory belongs to uid 65534"},
      {"the runner's, open to the group", 0, 0770,
       "the current directory may be written by its group and has no sticky bit"},
      {"the runner's, open to all", 0, 0777,
       "the current directory may be written by others and has no sticky bit"},
      {"open to all with the sticky bit", 0, 01777, ""},
      {"the runner's own", 0, 0700, ""},
  };
  for (const cwd_case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(work_, c.owner, c.mode);
    fresh(area_, 0, 0755);
    fs::copy_file(pristine_ / "A.ZIP", area_ + "/A.ZIP");
    outcome r = run(scrub_in(work_, area_ + "/*.ZIP"), std::chrono::seconds(30));
    if (c.refused.empty()) {
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_NE(read_file(area_ + "/A.ZIP"), read_file(pristine_ / "A.ZIP"));
      continue;
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output.rfind("dizscrub: " + c.refused, 0), 0u) << r.output;
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
    EXPECT_EQ(read_file(area_ + "/A.ZIP"), read_file(pristine_ / "A.ZIP"));
    EXPECT_TRUE(fs::is_empty(work_));
  }
}

// One line that names the directory; a plain run ends as one that found
// nothing, a preview and the runs for cron and scripts fail.
TEST_F(faults_area_rules, directory_that_cannot_be_read) {
  fresh(work_, 0, 0700);
  fresh(area_, 0, 0755);
  write_file(area_ + "/plain", "not a directory\n");
  const struct dir_case {
    std::string spec;
    std::string line;
  } dirs[] = {
      {area_ + "/missing/*.ZIP",
       "dizscrub: cannot read the directory " + area_ + "/missing/: no such file or directory\n"},
      {area_ + "/plain/*.ZIP",
       "dizscrub: cannot read the directory " + area_ + "/plain/: not a directory\n"},
  };
  const struct {
    const char* option;  // null: a plain run
    int status;
  } modes[] = {{nullptr, 0}, {"--dry-run", 1}, {"--batch", 1}, {"--text", 1}};
  for (const dir_case& d : dirs) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(d.spec + ", " + (mode.option ? mode.option : "plain run"));
      launch how = scrub_in(work_, d.spec);
      if (mode.option) how.argv = {scrub_bin(), mode.option, d.spec};
      outcome r = run(how, std::chrono::seconds(30));
      EXPECT_EQ(r.status, mode.status);
      EXPECT_EQ(r.output.substr(0, d.line.size()), d.line) << r.output;
      EXPECT_EQ(r.output.find("dizscrub:", 1), std::string::npos) << r.output;
    }
  }
}

std::optional<std::string> access_list(const std::string& path) {
  char buf[4096];
  ssize_t n = getxattr(path.c_str(), "system.posix_acl_access", buf, sizeof buf);
  if (n < 0) {
    EXPECT_EQ(errno, ENODATA) << path;
    return std::nullopt;
  }
  return std::string(buf, static_cast<std::size_t>(n));
}

// An area whose directory hands new files a list that lets a group in: the
// rewritten archive has the old one's list exactly, and none when it had
// none, and its mode.
TEST_F(faults_area_rules, rewritten_archive_keeps_its_own_access_list) {
  if (run_shell("command -v setfacl >/dev/null") != 0) GTEST_SKIP() << "no setfacl";
  const struct acl_case {
    const char* what;
    std::string own;  // setfacl entries of the archive, none when empty
  } cases[] = {{"no list of its own", ""}, {"a list of its own", "u:65534:r"}};
  for (const acl_case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(work_, 0, 0700);
    fresh(area_, 0, 0755);
    const std::string archive = area_ + "/A.ZIP";
    fs::copy_file(pristine_ / "A.ZIP", archive);
    ASSERT_EQ(chmod(archive.c_str(), 0640), 0);
    if (!c.own.empty()) {
      ASSERT_EQ(run_shell("setfacl -m " + c.own + " " + shell_quote(archive)), 0);
    }
    // A loose description, which --text cleans in place under the same rule.
    const std::string loose = area_ + "/A.DIZ";
    write_file(loose, "A loose description\n");
    ASSERT_EQ(chmod(loose.c_str(), 0640), 0);
    if (!c.own.empty()) {
      ASSERT_EQ(run_shell("setfacl -m " + c.own + " " + shell_quote(loose)), 0);
    }
    ASSERT_EQ(run_shell("setfacl -d -m g:4242:rw " + shell_quote(area_)), 0);
    const std::optional<std::string> before = access_list(archive);
    struct stat old_st {};
    ASSERT_EQ(stat(archive.c_str(), &old_st), 0);

    outcome r = run(scrub_in(work_, area_ + "/*.ZIP"), std::chrono::seconds(30));
    ASSERT_EQ(r.status, 0) << r.output;
    struct stat st {};
    ASSERT_EQ(stat(archive.c_str(), &st), 0);
    ASSERT_NE(st.st_ino, old_st.st_ino) << "the archive was not rewritten: " << r.output;
    EXPECT_EQ(access_list(archive), before);
    EXPECT_EQ(st.st_mode & 07777, old_st.st_mode & 07777);

    const std::optional<std::string> loose_before = access_list(loose);
    launch text = scrub_in(work_, area_ + "/*.DIZ");
    text.argv.insert(text.argv.begin() + 1, "--text");
    r = run(text, std::chrono::seconds(30));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_EQ(read_file(loose), "A loose description\r\n") << r.output;
    EXPECT_EQ(access_list(loose), loose_before);
    ASSERT_EQ(stat(loose.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
  }
}

// A kill between the new archive's name and its rename leaves the whole
// rewrite under its hidden name; the next rewrite of the same archive
// removes it, and only what is surely such a leftover of that archive.
TEST_F(faults_area_rules, next_rewrite_removes_leftovers_of_a_killed_one) {
  const auto give_away = [](const std::string& p) {
    ASSERT_EQ(chown(p.c_str(), nobody, nobody), 0);
  };
  const auto to_keep = [this](const std::string& p, bool hard) {
    fs::remove(p);
    write_file(area_ + "/KEEP", "kept");
    if (hard)
      fs::create_hard_link(area_ + "/KEEP", p);
    else
      fs::create_symlink(area_ + "/KEEP", p);
  };
  const std::string random_own = ".A.ZIP.dizscrub-rewrite.Ab3dE5gH9k";
  const struct leftover_case {
    const char* what;
    std::function<void(const std::string& left)> change;  // what the killed one left
    std::string extra;  // a file of the runner's planted beside it
    bool left_removed, extra_removed;
  } cases[] = {
      {"the killed rewrite's file", [](const std::string&) {}, "", true, false},
      {"another user's file in its place", give_away, "", false, false},
      {"a second name of another file in its place",
       [&](const std::string& p) { to_keep(p, true); }, "", false, false},
      {"a symbolic link in its place", [&](const std::string& p) { to_keep(p, false); }, "", false,
       false},
      {"the runner's leftover under another name, its own taken", give_away, random_own, false,
       true},
      {"a leftover of another archive", give_away, ".B.ZIP.dizscrub-rewrite.Ab3dE5gH9k", false,
       false},
      {"a name one character short", give_away, ".A.ZIP.dizscrub-rewrite.Ab3dE5gH9", false, false},
      {"a character the adder never uses", give_away, ".A.ZIP.dizscrub-rewrite.Ab3dE5gH9-", false,
       false},
  };
  for (const leftover_case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh(work_, 0, 0700);
    fresh(area_, 0, 0755);
    fs::copy_file(pristine_ / "A.ZIP", area_ + "/A.ZIP");
    write_file(work_ + "/file_id.diz", cleaned);
    chmod((work_ + "/file_id.diz").c_str(), 0600);
    launch killed;
    killed.dir = work_;
    killed.argv = {PKZIP_TRACED, "-a", area_ + "/A.ZIP", "file_id.diz"};
    killed.env["LD_PRELOAD"] = KILL_BEFORE_RENAME_SO;
#if defined(__SANITIZE_ADDRESS__)
    const char* asan = std::getenv("ASAN_OPTIONS");
    killed.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
#endif
    ASSERT_EQ(run(killed, std::chrono::seconds(30)).status, 128 + SIGKILL);
    std::string left;
    for (const auto& e : fs::directory_iterator(area_))
      if (e.path().filename() != "A.ZIP") left = e.path();
    ASSERT_FALSE(left.empty()) << "the kill left nothing";
    c.change(left);
    const std::string extra = area_ + "/" + c.extra;
    if (!c.extra.empty()) write_file(extra, "old rewrite");

    outcome r = run(scrub_in(work_, area_ + "/*.ZIP"), std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(*members_of(area_ + "/A.ZIP"), (std::vector<member_data>{{"FILE_ID.DIZ", cleaned}}));
    EXPECT_EQ(fs::exists(fs::symlink_status(left)), !c.left_removed);
    if (!c.extra.empty()) {
      EXPECT_EQ(fs::exists(extra), !c.extra_removed);
    }
    if (fs::exists(area_ + "/KEEP")) {
      EXPECT_EQ(read_file(area_ + "/KEEP"), "kept");
    }
  }
}

}  // namespace
