// The archivers in an upload area that strangers write: what an uploader
// can plant there (links to other archives and to devices, second names,
// holes, files of their own under the description's name, a description
// built to look like an archive, names that drive the terminal) and what a
// runner who may not write there meets. Each race an uploader could run is
// closed by a rule these cases test directly: the archive is opened by its
// own name only and used through that one descriptor, the description must
// be the runner's own, the archive is locked and checked unchanged before
// it is replaced.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

constexpr uid_t nobody = 65534;
constexpr gid_t board = 4242;  // the group of the board's keepers

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

// The cases below reach into the fixture, so all of it is public.
class faults_upload_area : public ::testing::Test {
 public:
  void SetUp() override {
    chmod(root_.path().c_str(), 0755);
    fs::create_directory(outside_);
    zip_cli(pristine_ / "A.ZIP", {{"FILE_ID.DIZ", tagged}, {"README.TXT", "read me\r\n"}});
    zip_cli(pristine_ / "SECRET.ZIP", {{"FILE_ID.DIZ", "root's own secret\r\n"}});
  }

  // A fresh area holding A.ZIP, and an archive of root's that only root
  // may read outside it.
  void reset() {
    fs::remove_all(area_);
    fs::create_directory(area_);
    chmod(area_.c_str(), 0755);
    fs::copy_file(pristine_ / "A.ZIP", area_ + "/A.ZIP");
    fs::remove(secret_);
    fs::copy_file(pristine_ / "SECRET.ZIP", secret_);
    chmod(secret_.c_str(), 0600);
  }

  std::string area(const std::string& name) const { return area_ + "/" + name; }
  std::string pristine(const std::string& name) const { return read_file(pristine_ / name); }

  launch extractor(const std::string& archive = "A.ZIP") const {
    launch how;
    how.dir = area_;
    how.argv = {extractor_bin(), "-o", archive, "file_id.diz"};
    return how;
  }
  launch adder(const std::string& archive = "A.ZIP") const {
    launch how;
    how.dir = area_;
    how.argv = {adder_bin(), "-a", archive, "file_id.diz"};
    return how;
  }
  // A link planted in the area under the archive's name.
  void archive_links_to(const std::string& target, bool hard = false) const {
    fs::remove(area("A.ZIP"));
    if (hard)
      fs::create_hard_link(target, area("A.ZIP"));
    else
      fs::create_symlink(target, area("A.ZIP"));
  }
  // A description in the area: by default the runner's own changed one, as
  // a run leaves it.
  void description(uid_t owner = 0, const std::string& text = cleaned, mode_t mode = 0644) const {
    write_file(area("file_id.diz"), text);
    ASSERT_EQ(chown(area("file_id.diz").c_str(), owner, owner), 0);
    ASSERT_EQ(chmod(area("file_id.diz").c_str(), mode), 0);
  }

  temp_dir root_, pristine_;
  const std::string area_ = root_ / "area";
  const std::string outside_ = root_ / "outside";
  const std::string secret_ = root_ / "outside/SECRET.ZIP";
  int lock_fd_ = -1;
  blkcnt_t blocks_before_ = 0;
};

struct hostile_case {
  const char* what;
  std::function<void(faults_upload_area&)> plant;
  std::function<launch(faults_upload_area&)> how;
  int status;
  std::string says;  // part of the output
  std::function<void(faults_upload_area&)> check;
  bool as_another_user = false;  // needs root to start the program as nobody
};

TEST_F(faults_upload_area, hostile_entries_are_refused_by_the_rule_that_closes_them) {
  using fx = faults_upload_area;
  const std::string c1_name =
      "\x9b"
      "2J.ZIP";
  const std::string utf8_name =
      "\xc2\x9b"
      "2J-Stra\xc3\x9f"
      "e.ZIP";
  const auto nothing_extracted = [](fx& t) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(t.area("file_id.diz"))));
  };
  const hostile_case cases[] = {
      {"symbolic link to another archive, extractor", [](fx& t) { t.archive_links_to(t.secret_); },
       [](fx& t) { return t.extractor(); }, 1, "A.ZIP: is a symbolic link, not extracted",
       nothing_extracted},
      {"symbolic link to another archive, adder",
       [](fx& t) {
         t.archive_links_to(t.secret_);
         t.description();
       },
       [](fx& t) { return t.adder(); }, 1, "A.ZIP: is a symbolic link, not changed",
       [](fx& t) { EXPECT_EQ(read_file(t.secret_), t.pristine("SECRET.ZIP")); }},
      {"device behind a link", [](fx& t) { t.archive_links_to("/dev/zero"); },
       [](fx& t) { return t.extractor(); }, 1, "A.ZIP: is a symbolic link, not extracted",
       nothing_extracted},
      {"second name of another archive, extractor",
       [](fx& t) { t.archive_links_to(t.secret_, true); }, [](fx& t) { return t.extractor(); }, 1,
       "A.ZIP: has 2 names (hard links), not extracted", nothing_extracted},
      {"sparse self-extractor prefix",
       [](fx& t) {
         // A hole of 256 MiB, then the archive; its offsets count from
         // after the hole.
         const std::string zip = t.pristine("A.ZIP");
         int fd = open(t.area("A.ZIP").c_str(), O_WRONLY | O_TRUNC);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(pwrite(fd, zip.data(), zip.size(), 256 << 20), static_cast<ssize_t>(zip.size()));
         close(fd);
         t.description();
       },
       [](fx& t) {
         t.blocks_before_ = stat_of(t.area("A.ZIP")).st_blocks;
         return t.adder();
       },
       0, "replaced FILE_ID.DIZ in A.ZIP",
       [](fx& t) {
         const struct stat st = stat_of(t.area("A.ZIP"));
         EXPECT_GT(st.st_size, 256 << 20);
         // What the archive took before, and a block or two where the
         // description's data now ends.
         EXPECT_LE(st.st_blocks * 512, t.blocks_before_ * 512 + 16 * 1024)
             << "blocks before " << t.blocks_before_ << ", after " << st.st_blocks;
         ASSERT_EQ(run(t.extractor()).status, 0);
         EXPECT_EQ(read_file(t.area("file_id.diz")), cleaned);
       }},
      {"description file of the uploader's left in place",
       [](fx& t) { t.description(nobody, "the uploader's\r\n", 0666); },
       [](fx& t) { return t.extractor(); }, 0, "extracted FILE_ID.DIZ",
       [](fx& t) {
         const struct stat st = stat_of(t.area("file_id.diz"));
         EXPECT_EQ(st.st_uid, 0u);
         EXPECT_EQ(st.st_mode & 07777, 0600u) << "a description only the runner may read";
         EXPECT_EQ(read_file(t.area("file_id.diz")), tagged);
       }},
      {"another user's file renamed in as the description",
       [](fx& t) { t.description(nobody, "another user's secret\r\n", 0600); },
       [](fx& t) { return t.adder(); }, 1, "file_id.diz: belongs to another user, not added",
       [](fx& t) { EXPECT_EQ(read_file(t.area("A.ZIP")), t.pristine("A.ZIP")); }},
      {"description that looks like an archive",
       [](fx& t) {
         // Plain CP437 text to the filter, but ARJ's mark to the run's
         // archive test.
         fs::remove(t.area("A.ZIP"));
         zip_cli(t.area("A.ZIP"), {{"FILE_ID.DIZ",
                                    "\x60\xea"
                                    "Cool Tool v1.0\r\n"}});
       },
       [](fx& t) { return t.extractor(); }, 1,
       "A.ZIP: FILE_ID.DIZ: holds an archive rather than a description, not extracted",
       nothing_extracted},
      {"name that drives the terminal",
       [&](fx& t) { fs::rename(t.area("A.ZIP"), t.area(c1_name)); },
       [&](fx& t) { return t.extractor(c1_name); }, 0, "from \\x9B2J.ZIP to file_id.diz",
       [](fx&) {}},
      {"name with a C1 control in UTF-8 and a letter beyond ASCII",
       [&](fx& t) { fs::rename(t.area("A.ZIP"), t.area(utf8_name)); },
       [&](fx& t) { return t.extractor(utf8_name); }, 0,
       "from \\xC2\\x9B2J-Stra\xc3\x9f"
       "e.ZIP to file_id.diz",
       [](fx&) {}},
      {"archive locked by another program",
       [](fx& t) {
         t.description();
         t.lock_fd_ = open(t.area("A.ZIP").c_str(), O_RDONLY);
         ASSERT_EQ(flock(t.lock_fd_, LOCK_EX), 0);
       },
       [](fx& t) { return t.adder(); }, 1, "A.ZIP: is locked by another program, not changed",
       [](fx& t) {
         close(t.lock_fd_);
         t.lock_fd_ = -1;
         EXPECT_EQ(read_file(t.area("A.ZIP")), t.pristine("A.ZIP"));
       }},
      {"archive appended to while it was rewritten", [](fx& t) { t.description(); },
       [](fx& t) {
         launch how = t.adder();
         how.argv[0] = PKZIP_TRACED;
         how.env["LD_PRELOAD"] = APPEND_ON_FSYNC_SO;
         how.env["APPEND_ON_FSYNC"] = t.area("A.ZIP");
#if defined(__SANITIZE_ADDRESS__)
         // The shim loads ahead of the sanitizer runtime, which would refuse that.
         const char* asan = std::getenv("ASAN_OPTIONS");
         how.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
#endif
         return how;
       },
       1, "A.ZIP: was changed by another program while it was rewritten, not changed",
       [](fx& t) {
         EXPECT_EQ(read_file(t.area("A.ZIP")), t.pristine("A.ZIP") + "appended by another writer\n")
             << "the other writer's version stays";
       }},
      {"set-ID bits under a runner that cannot keep the owner",
       [](fx& t) {
         ASSERT_EQ(chown(t.area_.c_str(), 0, board), 0);
         chmod(t.area_.c_str(), 0775);
         ASSERT_EQ(chown(t.area("A.ZIP").c_str(), 0, board), 0);
         chmod(t.area("A.ZIP").c_str(), 06775);
         t.description(nobody);
       },
       [](fx& t) {
         launch how = reachable_by_others(t.adder());
         how.argv.insert(how.argv.begin(), {"/usr/bin/setpriv", "--reuid=65534",
                                            "--regid=" + std::to_string(board), "--clear-groups"});
         return how;
       },
       0, "replaced FILE_ID.DIZ in A.ZIP",
       [](fx& t) {
         const struct stat st = stat_of(t.area("A.ZIP"));
         EXPECT_EQ(st.st_uid, nobody);
         EXPECT_EQ(st.st_gid, board);
         EXPECT_EQ(st.st_mode & 07777, 0775u);
       },
       true},
  };
  for (const hostile_case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.as_another_user && geteuid() != 0) {
      std::printf("skipped without root: %s\n", c.what);
      continue;
    }
    if (auto why = c.as_another_user ? others_cannot_run(nobody) : std::nullopt) {
      std::printf("skipped: %s: %s\n", c.what, why->c_str());
      continue;
    }
    reset();
    c.plant(*this);
    launch how = c.how(*this);
    outcome r = run(how, std::chrono::seconds(30));
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find('\x9b'), std::string::npos) << "a C1 control reached the output";
    c.check(*this);
  }
}

// A runner who may not write the archive or the directory the extractor
// writes in: the line says what could not be written and why, "read-only"
// only for an archive whose mode says so, and an archive that needs no
// change is simply unchanged.
TEST_F(faults_upload_area, runner_who_may_not_write) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the archivers as another user";
  if (auto why = others_cannot_run(nobody)) GTEST_SKIP() << *why;
  struct write_case {
    const char* what;
    std::function<void(faults_upload_area&)> plant;
    bool extract;
    int status;
    std::string says;
  } cases[] = {
      {"archive of another user, mode 0644", [](faults_upload_area& t) { t.description(nobody); },
       false, 1, "pkzip.exe: cannot write A.ZIP: permission denied\n"},
      {"archive of another user that needs no change",
       [](faults_upload_area& t) {
         ASSERT_EQ(run(t.extractor()).status, 0);
         ASSERT_EQ(chown(t.area("file_id.diz").c_str(), nobody, nobody), 0);
       },
       false, 0, "unchanged FILE_ID.DIZ in A.ZIP\n"},
      {"archive whose mode is read-only",
       [](faults_upload_area& t) {
         ASSERT_EQ(chown(t.area("A.ZIP").c_str(), nobody, nobody), 0);
         chmod(t.area("A.ZIP").c_str(), 0444);
         t.description(nobody);
       },
       false, 1, "pkzip.exe: A.ZIP: archive is read-only, not changed\n"},
      {"current directory not writable",
       [](faults_upload_area& t) { chmod(t.area_.c_str(), 0755); }, true, 1,
       "pkunzip.exe: cannot write file_id.diz in " + area_ + " for A.ZIP: permission denied\n"},
  };
  for (const write_case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    chmod(area_.c_str(), 0777);
    c.plant(*this);
    launch how = reachable_by_others(c.extract ? extractor() : adder());
    how.uid = nobody;
    outcome r = run(how, std::chrono::seconds(30));
    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(r.output, c.says);
    EXPECT_EQ(read_file(area("A.ZIP")), pristine("A.ZIP"));
  }
}

// A deletion from an archive the runner may not rewrite is refused before
// its members are walked, so an uploader who takes the write bits away
// makes no run pay for the walk: the refusal comes even for a name that no
// member has, which a walk would have found to need no change.
TEST_F(faults_upload_area, deletion_that_cannot_be_written_is_refused_first) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the archivers as another user";
  if (auto why = others_cannot_run(nobody)) GTEST_SKIP() << *why;
  struct write_case {
    const char* what;
    std::function<void(faults_upload_area&)> plant;
    std::string says;
  } cases[] = {
      {"archive of another user", [](faults_upload_area&) {},
       "pkzip.exe: cannot write A.ZIP: permission denied\n"},
      {"archive whose mode is read-only",
       [](faults_upload_area& t) {
         ASSERT_EQ(chown(t.area("A.ZIP").c_str(), nobody, nobody), 0);
         chmod(t.area("A.ZIP").c_str(), 0444);
       },
       "pkzip.exe: A.ZIP: archive is read-only, not changed\n"},
      {"directory the runner may not write",
       [](faults_upload_area& t) {
         ASSERT_EQ(chown(t.area("A.ZIP").c_str(), nobody, nobody), 0);
         chmod(t.area_.c_str(), 0755);
       },
       "pkzip.exe: cannot write A.ZIP in its directory .: permission denied\n"},
  };
  for (const write_case& c : cases) {
    for (const char* name : {"README.TXT", "VIRUSCAN.RPT"}) {
      SCOPED_TRACE(std::string(c.what) + ", -d " + name);
      reset();
      chmod(area_.c_str(), 0777);
      c.plant(*this);
      launch how = adder();
      how.argv = {adder_bin(), "-d", "A.ZIP", name};
      how = reachable_by_others(how);
      how.uid = nobody;
      outcome r = run(how, std::chrono::seconds(30));
      EXPECT_EQ(r.status, 1) << r.output;
      EXPECT_EQ(r.output, c.says);
      EXPECT_EQ(read_file(area("A.ZIP")), pristine("A.ZIP"));
    }
  }
}

}  // namespace
