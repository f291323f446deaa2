// An uploader who renames things in an area they may write, at the moment
// between the archiver runs of a pass: their own archive over the victim's
// name, or a directory of the file specification swapped for a link to one
// they may not read. Stand-in archivers on a drive root of the test's own run
// the shipped ones and do the uploader's rename exactly before or after the
// shipped extractor, so each race is won every time it can be. dizscrub holds
// both archivers to the archive and the directory its search found.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

constexpr uid_t nobody = 65534;
const std::string victims = "VICTIM'S PRIVATE NOTES\r\n" + tagged;
const std::string uploaders = "UPLOADER'S OWN TEXT\r\n" + tagged;

class faults_swapped_area : public ::testing::Test {
 public:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
    chmod(root_.path().c_str(), 0755);
    zip_cli(pristine_ / "V.ZIP", {{"FILE_ID.DIZ", victims}});
    zip_cli(pristine_ / "U.ZIP", {{"FILE_ID.DIZ", uploaders}});
    fs::create_directories(drive_ + "/dos");
  }

  // The area, which everyone may write; root's private directory beside
  // it; the run's own current directory.
  void reset() {
    for (const std::string& d : {area_, secret_, work_}) fs::remove_all(d);
    fs::create_directory(area_);
    chmod(area_.c_str(), 0777);
    fs::create_directory(secret_);
    chmod(secret_.c_str(), 0700);
    fs::create_directory(work_);
    chmod(work_.c_str(), 0700);
  }

  void place(const std::string& archive, const std::string& at, uid_t owner, mode_t mode) {
    fs::copy_file(pristine_ / archive, at);
    ASSERT_EQ(chown(at.c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(at.c_str(), mode), 0);
  }

  // An extractor that runs the shipped one between the uploader's two
  // moves, each a shell command run once, in the test's root; and the
  // shipped adder.
  void stand_ins(const std::string& before, const std::string& after) {
    const std::string once = shell_quote(root_ / "moved");
    write_script(drive_ + "/dos/pkunzip.exe",
                 "cd " + shell_quote(root_.path()) + " && [ -e " + once + " ] || { " +
                     (before.empty() ? ":" : before) + "; }\n(cd " + shell_quote(work_) +
                     " && exec " + shell_quote(extractor_bin()) + " \"$@\")\nstatus=$?\n[ -e " +
                     once + " ] || { " + (after.empty() ? ":" : after) + "; touch " + once +
                     "; }\nexit $status\n");
    write_script(drive_ + "/dos/pkzip.exe", "exec " + shell_quote(adder_bin()) + " \"$@\"\n");
  }

  temp_dir root_, pristine_;
  const std::string area_ = root_ / "area";
  const std::string secret_ = root_ / "secret";
  const std::string work_ = root_ / "work";
  const std::string drive_ = root_ / "drive";
};

struct swap_case {
  const char* what;
  std::function<void(faults_swapped_area&)> plant;
  std::string before, after;  // the uploader's moves around the extractor
  std::string spec;           // under the test's root
  int status;
  std::string says;
  std::function<void(faults_swapped_area&)> check;
};

TEST_F(faults_swapped_area, renames_between_the_runs_gain_nothing) {
  using fx = faults_swapped_area;
  const auto victim_in_area = [](fx& t) {
    t.place("V.ZIP", t.area_ + "/V.ZIP", 0, 0600);
    t.place("U.ZIP", t.area_ + "/U.UP", nobody, 0644);
  };
  const auto uploader_kept_theirs = [](fx& t) {
    EXPECT_EQ(read_file(t.area_ + "/V.ZIP"), read_file(t.pristine_ / "U.ZIP"));
  };
  const auto nothing_came_out = [](fx& t) {
    EXPECT_FALSE(fs::exists(t.work_ + "/file_id.diz")) << read_file(t.work_ + "/file_id.diz");
  };
  const auto uploader_dir = [](fx& t) {
    fs::create_directory(t.area_ + "/up");
    ASSERT_EQ(chown((t.area_ + "/up").c_str(), nobody, nobody), 0);
    t.place("U.ZIP", t.area_ + "/up/U.ZIP", nobody, 0644);
    t.place("V.ZIP", t.secret_ + "/U.ZIP", 0, 0600);
  };
  const auto both_as_they_were = [](fx& t) {
    // Where the uploader's directory ended up.
    const std::string up = t.area_ + (fs::exists(t.area_ + "/up.real") ? "/up.real" : "/up");
    EXPECT_EQ(read_file(up + "/U.ZIP"), read_file(t.pristine_ / "U.ZIP"));
    EXPECT_EQ(read_file(t.secret_ + "/U.ZIP"), read_file(t.pristine_ / "V.ZIP"));
  };
  const std::string to_secret = "mv area/up area/up.real && ln -s ../secret area/up";
  const std::string back = "rm area/up && mv area/up.real area/up";
  const swap_case cases[] = {
      {"own archive renamed over the victim's once it is extracted", victim_in_area, "",
       "mv -f area/U.UP area/V.ZIP", "area/*.ZIP", 0,
       "area/V.ZIP: is not the archive the run found, not changed", uploader_kept_theirs},
      {"own archive renamed over the victim's before the extractor", victim_in_area,
       "mv -f area/U.UP area/V.ZIP", "", "area/*.ZIP", 0,
       "area/V.ZIP: is not the archive the run found, not extracted",
       [&](fx& t) {
         uploader_kept_theirs(t);
         nothing_came_out(t);
       }},
      {"directory swapped for a link to root's around the extractor", uploader_dir, to_secret, back,
       "area/up/*.ZIP", 0,
       "area/up/U.ZIP: its directory " + (root_ / "area/up") + " is not the one the run found",
       [&](fx& t) {
         both_as_they_were(t);
         nothing_came_out(t);
       }},
      {"directory swapped for a link to root's once the description is out", uploader_dir, "",
       to_secret, "area/up/*.ZIP", 0,
       "area/up/U.ZIP: its directory " + (root_ / "area/up") + " is not the one the run found",
       both_as_they_were},
      {"uploader's link to root's directory before the run",
       [](fx& t) {
         t.place("V.ZIP", t.secret_ + "/U.ZIP", 0, 0600);
         fs::create_symlink("../secret", t.area_ + "/up");
         ASSERT_EQ(lchown((t.area_ + "/up").c_str(), nobody, nobody), 0);
       },
       "", "", "area/up/*.ZIP", 1,
       "dizscrub: the symbolic link " + (root_ / "area/up") + " on the way to the directory " +
           (root_ / "area/up/") + " belongs to uid 65534",
       [](fx& t) { EXPECT_EQ(read_file(t.secret_ + "/U.ZIP"), read_file(t.pristine_ / "V.ZIP")); }},
      {"root's own link in the area is followed",
       [](fx& t) {
         t.place("V.ZIP", t.secret_ + "/V.ZIP", 0, 0600);
         fs::create_symlink("../secret", t.area_ + "/up");
       },
       "", "", "area/up/*.ZIP", 0, "replaced FILE_ID.DIZ in " + (root_ / "area/up/V.ZIP"),
       [](fx& t) {
         EXPECT_EQ(
             *members_of(t.secret_ + "/V.ZIP"),
             (std::vector<member_data>{{"FILE_ID.DIZ", "VICTIM'S PRIVATE NOTES\r\n" + cleaned}}));
       }},
  };
  for (const swap_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    fs::remove(root_ / "moved");
    c.plant(*this);
    stand_ins(c.before, c.after);
    outcome r = run(scrub_in(work_, root_ / c.spec, drive_), std::chrono::seconds(30));
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    c.check(*this);
  }
}

// Each archiver on its own, given the setting dizscrub gives it: the archive
// and the directory must be the ones it names, a setting for another archive
// leaves the archiver as it is run by hand, and a setting that cannot be
// read is refused rather than taken for none.
TEST_F(faults_swapped_area, archivers_take_the_held_archive_only) {
  const std::string archive = area_ + "/V.ZIP";
  using value_of = std::function<std::string(const struct stat& dir, const struct stat& file)>;
  const auto setting = [](const struct stat& dir, ino_t dir_ino, const struct stat& file, ino_t ino,
                          long nsec, const std::string& name) {
    return std::to_string(dir.st_dev) + ":" + std::to_string(dir_ino) + " " +
           std::to_string(file.st_dev) + ":" + std::to_string(ino) + ":" +
           std::to_string(file.st_ctim.tv_sec) + "." + std::to_string(nsec) + " " + name;
  };
  const struct held_case {
    const char* what;
    value_of value;
    int status;
    std::string says;  // before ", not extracted" or ", not changed"
  } cases[] = {
      {"the archive found",
       [&](auto& d, auto& f) {
         return setting(d, d.st_ino, f, f.st_ino, f.st_ctim.tv_nsec, archive);
       },
       0, ""},
      {"a setting for another archive",
       [&](auto& d, auto& f) {
         return setting(d, d.st_ino, f, f.st_ino + 1, f.st_ctim.tv_nsec, area_ + "/W.ZIP");
       },
       0, ""},
      {"another inode",
       [&](auto& d, auto& f) {
         return setting(d, d.st_ino, f, f.st_ino + 1, f.st_ctim.tv_nsec, archive);
       },
       1, archive + ": is not the archive the run found"},
      {"changed since it was found",
       [&](auto& d, auto& f) {
         return setting(d, d.st_ino, f, f.st_ino, (f.st_ctim.tv_nsec + 1) % 1000000000, archive);
       },
       1, archive + ": is not the archive the run found"},
      {"another directory",
       [&](auto& d, auto& f) {
         return setting(d, d.st_ino + 1, f, f.st_ino, f.st_ctim.tv_nsec, archive);
       },
       1, archive + ": its directory " + area_ + " is not the one the run found"},
      {"unreadable setting", [&](auto&, auto&) { return "12:34 " + archive; }, 1,
       "DIZSCRUB_HELD is not of the form DIRDEV:DIRINO DEV:INO:CSEC.CNSEC ARCHIVE"},
  };
  for (const held_case& c : cases) {
    for (const bool adder : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (adder ? ", adder" : ", extractor"));
      reset();
      place("V.ZIP", archive, 0, 0644);
      struct stat dir, file;
      ASSERT_EQ(stat(area_.c_str(), &dir), 0);
      ASSERT_EQ(stat(archive.c_str(), &file), 0);
      launch how;
      how.dir = work_;
      how.argv = {adder ? adder_bin() : extractor_bin(), adder ? "-a" : "-o", archive,
                  "file_id.diz"};
      how.env["DIZSCRUB_HELD"] = c.value(dir, file);
      if (adder) write_file(work_ + "/file_id.diz", cleaned);
      outcome r = run(how, std::chrono::seconds(30));
      EXPECT_EQ(r.status, c.status) << r.output;
      EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
      if (c.status != 0) {
        EXPECT_EQ(read_file(archive), read_file(pristine_ / "V.ZIP"));
      }
    }
  }
}

}  // namespace
