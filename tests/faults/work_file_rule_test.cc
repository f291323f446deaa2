// The work files in the current directory, file_id.diz and temp.$$$, hold
// descriptions of archives that others may not read, and what they hold goes
// into archives. So the run takes them only as private files of its runner:
// a regular file with one name, owned by the user the run is for, created
// with mode 0600. One that breaks the rule before the run stops it with one
// line; one swapped in between passes fails that pass, and the archive stays
// as it was. Other users are played by running as nobody, or by giving them
// files with chown, which needs root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

constexpr uid_t nobody = 65534;

class faults_work_file_rule : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    chmod(root_.path().c_str(), 0755);
    fs::create_directory(outside_);
    write_file(secret_, "root's own secret\r\n");
    chmod(secret_.c_str(), 0600);
    zip_cli(pristine_ / "A.ZIP", {{"FILE_ID.DIZ", tagged}, {"README.TXT", "read me\r\n"}});
    made_ = *members_of(pristine_ / "A.ZIP");
  }

  // A fresh area (the current directory of the run) holding the archives,
  // the area and the archives owned by owner.
  void reset_area(uid_t owner, std::initializer_list<const char*> archives = {"A.ZIP"}) {
    fs::remove_all(area_);
    fs::create_directory(area_);
    ASSERT_EQ(chown(area_.c_str(), owner, owner), 0);
    for (const char* name : archives) {
      fs::copy_file(pristine_ / "A.ZIP", area_ + "/" + name);
      ASSERT_EQ(chown((area_ + "/" + name).c_str(), owner, owner), 0);
    }
  }

  std::string area(const std::string& name) const { return area_ + "/" + name; }

  bool is_cleaned(const std::string& archive) {
    std::vector<member_data> want = made_;
    want[0].data = cleaned;
    auto now = members_of(archive);
    return now && *now == want;
  }
  bool is_untouched(const std::string& archive) { return members_of(archive) == made_; }

  static struct stat stat_of(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st;
  }

  temp_dir root_, pristine_;
  const std::string area_ = root_ / "area";
  const std::string outside_ = root_ / "outside";
  const std::string secret_ = root_ / "outside/secret";
  std::vector<member_data> made_;
};

// A work file already standing in the current directory that is not the
// runner's own private file refuses the run before the first archive.
TEST_F(faults_work_file_rule, a_work_file_not_the_runners_own_stops_the_run) {
  auto give = [](const std::string& path, const std::string& bytes, uid_t owner) {
    write_file(path, bytes);
    chmod(path.c_str(), 0644);
    ASSERT_EQ(chown(path.c_str(), owner, owner), 0);
  };
  struct rule_case {
    const char* what;
    uid_t runner;
    std::function<void()> plant;
    std::string line;
  } cases[] = {
      {"scratch file of an uploader", 0,
       [&] { give(area("temp.$$$"), "uploader's text\r\n", nobody); },
       "temp.$$$ in the current directory belongs to uid 65534, not to the runner (uid 0)"},
      {"description of an uploader", 0,
       [&] { give(area("file_id.diz"), "uploader's text\r\n", nobody); },
       "file_id.diz in the current directory belongs to uid 65534, not to the runner (uid 0)"},
      {"description linked to a file only root may read", 0,
       [&] { fs::create_hard_link(secret_, area("file_id.diz")); },
       "file_id.diz in the current directory has 2 names (hard links), so it is not the run's "
       "own"},
      {"scratch file a link to a file of the runner's", 0,
       [&] { fs::create_symlink(secret_, area("temp.$$$")); },
       "temp.$$$ in the current directory is a symbolic link"},
      {"scratch file of root under an ordinary runner", nobody,
       [&] { give(area("temp.$$$"), "root's text\r\n", 0); },
       "temp.$$$ in the current directory belongs to uid 0, not to the runner (uid 65534)"},
  };
  for (const rule_case& c : cases) {
    SCOPED_TRACE(c.what);
    launch how = scrub_in(area_, "*.ZIP");
    if (c.runner != 0) {
      if (auto why = others_cannot_run(c.runner)) {
        std::printf("skipped: %s: %s\n", c.what, why->c_str());
        continue;
      }
      how = reachable_by_others(how);
      how.uid = c.runner;
    }
    reset_area(c.runner);
    c.plant();
    tree before = snapshot(root_.path());
    outcome r = run(how, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "dizscrub: " + c.line + "; nothing cleaned\n");
    EXPECT_EQ(changes(before, snapshot(root_.path())), "");
    EXPECT_EQ(read_file(secret_), "root's own secret\r\n");
  }
}

// Between passes a work file is swapped for one that breaks the rule, as an
// uploader racing the run would: the pass that finds it fails, its archive
// stays as it was, and the swapped-in file is neither written nor packed.
// The extractor here is the shipped one, followed by the swap after it has
// taken the description out of B.ZIP.
TEST_F(faults_work_file_rule, a_work_file_swapped_between_passes_fails_that_pass) {
  struct swap_case {
    const char* what;
    std::string swap;  // shell commands run in the area
    std::string name;  // the work file swapped
    std::string left;  // what it holds after the run: C.ZIP's pass takes a new description
  } cases[] = {
      {"scratch file given to an uploader",
       "rm -f 'temp.$$$'; printf 'uploader text\\r\\n' > 'temp.$$$'; chown 65534:65534 'temp.$$$'",
       "temp.$$$", "uploader text\r\n"},
      {"description given to an uploader",
       "rm -f file_id.diz; printf 'uploader text\\r\\n' > file_id.diz; chown 65534:65534 "
       "file_id.diz",
       "file_id.diz", cleaned},
      {"description linked to a file only root may read",
       "rm -f file_id.diz; ln " + shell_quote(secret_) + " file_id.diz", "file_id.diz", cleaned},
      {"description a link to a file only root may read",
       "rm -f file_id.diz; ln -s " + shell_quote(secret_) + " file_id.diz", "file_id.diz", cleaned},
  };
  temp_dir drive;
  fs::create_directories(drive / "dos");
  fs::create_symlink(adder_bin(), drive / "dos/pkzip.exe");
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.what);
    write_script(drive / "dos/pkunzip.exe", shell_quote(extractor_bin()) +
                                                " \"$@\" || exit\n"
                                                "case \"$2\" in B.ZIP) " +
                                                c.swap + ";; esac\n");
    reset_area(0, {"A.ZIP", "B.ZIP", "C.ZIP"});
    outcome r = run(scrub_in(area_, "*.ZIP", drive.path()), std::chrono::seconds(30));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(is_cleaned(area("A.ZIP")));
    EXPECT_TRUE(is_untouched(area("B.ZIP")));
    EXPECT_EQ(read_file(area(c.name)), c.left);
    EXPECT_EQ(read_file(secret_), "root's own secret\r\n");
    // The next pass takes the work files afresh only when they are its own.
    EXPECT_EQ(is_cleaned(area("C.ZIP")), c.name == "file_id.diz") << r.output;
  }
}

// The work files the run makes, and those an earlier run left readable to
// others, are the runner's alone: mode 0600, whatever the umask.
TEST_F(faults_work_file_rule, work_files_are_private_to_the_runner) {
  for (uid_t runner : {uid_t{0}, nobody}) {
    if (auto why = runner != 0 ? others_cannot_run(runner) : std::nullopt) {
      std::printf("skipped as uid %u: %s\n", runner, why->c_str());
      continue;
    }
    for (bool leftover : {false, true}) {
      SCOPED_TRACE(std::string(runner == 0 ? "root" : "nobody") +
                   (leftover ? ", work files left readable" : ", no work files"));
      reset_area(runner);
      if (leftover) {
        for (const char* name : {"file_id.diz", "temp.$$$"}) {
          write_file(area(name), "an earlier description\r\n");
          chmod(area(name).c_str(), 0644);
          ASSERT_EQ(chown(area(name).c_str(), runner, runner), 0);
        }
      }
      launch how = scrub_in(area_, "*.ZIP");
      if (runner != 0) {
        how = reachable_by_others(how);
        how.uid = runner;
      }
      how.before_exec = [] { umask(0); };
      outcome r = run(how, std::chrono::seconds(30));
      EXPECT_EQ(r.status, 0) << r.output;
      EXPECT_TRUE(is_cleaned(area("A.ZIP")));
      for (const char* name : {"file_id.diz", "temp.$$$"}) {
        struct stat st = stat_of(area(name));
        EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
        EXPECT_EQ(st.st_uid, runner) << name;
      }
    }
  }
}

}  // namespace
