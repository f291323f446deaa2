// --batch and --text through the built program: the run a cron job leaves
// alone, with the shipped archivers on archives made by Info-ZIP zip, and
// loose descriptions cleaned in place with no archiver at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scrub_run.h"
#include "tests/support/env_setting.h"
#include "tests/support/exec_scrub.h"
#include "tests/support/files.h"
#include "tests/support/info_zip.h"
#include "tests/support/shell.h"
#include "tests/support/zip_comment.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::shell_quote;
using test_support::temp_dir;
using test_support::write_file;
using test_support::write_script;

namespace {

const std::string extractor = DIZSCRUB_LIBEXEC "/dos/pkunzip.exe";
const std::string bbs_diz = DIZSCRUB_SOURCE_DIR "/../shared/fixtures/bbs-diz";

void make_zip(const std::string& archive,
              const std::vector<std::pair<std::string, std::string>>& members) {
  const test_support::zip_run zip = test_support::zip_members(archive, members);
  ASSERT_EQ(zip.status, 0) << zip.command;
}

std::string description_of(const std::string& archive) {
  temp_dir out;
  const std::string command = "cd " + shell_quote(out.path()) + " && " + shell_quote(extractor) +
                              " -o " + shell_quote(fs::absolute(archive)) +
                              " file_id.diz >/dev/null 2>&1";
  if (test_support::run_shell(command) != 0) return "(none)";
  return read_file(out / "file_id.diz");
}

// Runs the built dizscrub in dir with standard input a pipe that stays open
// and never gives a key, so that a run that waited for one would never end;
// the alarm ends the test program then instead.
e2e::run_result run_with_input_held(const std::string& dir, const std::vector<std::string>& args,
                                    const std::string& drive = "") {
  int in[2];
  if (pipe(in) != 0) throw std::runtime_error("pipe");
  temp_dir files;
  const std::string out = files / "out", err = files / "err";
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    dup2(in[0], 0);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    if (chdir(dir.c_str()) != 0) _exit(126);
    test_support::exec_scrub(drive, args);
  }
  close(in[0]);
  alarm(120);
  int status;
  while (waitpid(pid, &status, 0) < 0) {
  }
  alarm(0);
  close(in[1]);
  e2e::run_result r;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  r.output = read_file(out);
  r.errors = read_file(err);
  return r;
}

// The summary line; `words` names the words in effect, as the line ends.
std::string summary(std::size_t visited, std::size_t changed, std::size_t pieces,
                    std::size_t failed, std::size_t removed = 0,
                    const std::string& words = "the built-in words") {
  return std::to_string(visited) + (visited == 1 ? " archive" : " archives") + " visited, " +
         std::to_string(changed) + " changed, " + std::to_string(pieces) +
         (pieces == 1 ? " piece" : " pieces") + " dropped, " + std::to_string(removed) +
         (removed == 1 ? " file" : " files") + " removed, " + std::to_string(failed) +
         " could not be cleaned; " + words + "\n";
}

// A batch run waits for no key, shows neither the archivers' reports nor
// their errors, lists only the archives it changed, and sums the run up; an
// archive without a description is no failure and is not mentioned.
TEST(batch_run, lists_what_it_changed_and_waits_for_nothing) {
  temp_dir area;
  make_zip(area / "TAG.ZIP", {{"FILE_ID.DIZ", "Tool\r\nPassed by Courier\r\n"}});
  make_zip(area / "SAME.ZIP", {{"FILE_ID.DIZ", "Tool\r\nfor sysops\r\n"}});
  make_zip(area / "NODIZ.ZIP", {{"README.TXT", "Passed by Courier\r\n"}});

  const e2e::run_result r = run_with_input_held(area.path(), {"--batch", "*.ZIP"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output, "TAG.ZIP\n- Passed by Courier\n" + summary(3, 1, 1, 0));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(description_of(area / "TAG.ZIP"), "Tool\r\n");
  EXPECT_EQ(description_of(area / "SAME.ZIP"), "Tool\r\nfor sysops\r\n");
}

// With comments and added files in the word file, a batch run lists the
// pieces dropped from the archive's comment and the files it removed under
// its path too, and counts them.
TEST(batch_run, lists_the_comments_pieces_and_the_files_removed) {
  temp_dir area, config;
  write_file(config / "tags", "comments\nstrip Courier\nstrip-file VIRUSCAN.RPT\n");
  const test_support::env_setting tags("DIZSCRUB_TAGS", config / "tags");
  make_zip(area / "BOTH.ZIP", {{"FILE_ID.DIZ", "Tool\r\nPassed by Courier\r\n"},
                               {"VIRUSCAN.RPT", "No viruses found.\r\n"},
                               {"TOOL.EXE", "MZ tool"}});
  ASSERT_TRUE(test_support::set_comment_with_python(area / "BOTH.ZIP",
                                                    "Welcome\r\nCourier of the north\r\n"));
  const e2e::run_result r = run_with_input_held(area.path(), {"--batch", "*.ZIP"});
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output,
            "BOTH.ZIP\n- Passed by Courier\n- comment: Courier of the north\n"
            "- file: VIRUSCAN.RPT\n" +
                summary(1, 1, 2, 0, 1, "words from " + (config / "tags")));
  EXPECT_EQ(r.errors, "");
  EXPECT_EQ(description_of(area / "BOTH.ZIP"), "Tool\r\n");
  EXPECT_EQ(test_support::capture_output("unzip -Z1 " + shell_quote(area / "BOTH.ZIP")),
            "FILE_ID.DIZ\nTOOL.EXE\n");
}

// A read-only archive whose comment alone would change is one line with the
// adder's reason, as any archive that could not be cleaned.
TEST(batch_run, a_read_only_archive_whose_comment_changes_is_one_line) {
  temp_dir area, config;
  write_file(config / "tags", "comments\nstrip Courier\n");
  const test_support::env_setting tags("DIZSCRUB_TAGS", config / "tags");
  make_zip(area / "RO.ZIP", {{"FILE_ID.DIZ", "Tool\r\n"}});
  ASSERT_TRUE(test_support::set_comment_with_python(area / "RO.ZIP", "Courier of the north\r\n"));
  ASSERT_EQ(chmod((area / "RO.ZIP").c_str(), 0444), 0);
  const e2e::run_result r = run_with_input_held(area.path(), {"--batch", "*.ZIP"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
  EXPECT_NE(r.errors.find("RO.ZIP: not cleaned: "), std::string::npos) << r.errors;
}

// The exit status: 1 as soon as one archive could not be cleaned, because
// the extractor or the adder failed or refused it, or when the run is
// refused; the other archives are cleaned all the same.
TEST(batch_run, status_says_whether_every_archive_was_cleaned) {
  struct status_case {
    const char* label;
    std::function<void(const temp_dir& area)> make;  // beside a tagged GOOD.ZIP
    std::string drive;                               // empty: the shipped archivers
    int status;
    std::string output;
  };
  const std::string good = "GOOD.ZIP\n- Passed by Courier\n";
  temp_dir empty_drive;
  const std::vector<status_case> cases = {
      {"every archive cleaned", [](const temp_dir&) {}, "", 0, good + summary(1, 1, 1, 0)},
      {"damaged upload",
       [](const temp_dir& a) { write_file(a / "BAD.ZIP", "PK\x03\x04 cut short"); }, "", 1,
       good + summary(2, 1, 1, 1)},
      {"read-only archive",
       [](const temp_dir& a) {
         make_zip(a / "RO.ZIP", {{"FILE_ID.DIZ", "Tool\r\nPassed by Courier\r\n"}});
         chmod((a / "RO.ZIP").c_str(), 0444);
       },
       "", 1, good + summary(2, 1, 1, 1)},
      {"run refused: no archivers", [](const temp_dir&) {}, empty_drive.path(), 1, ""},
  };
  for (const status_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir area;
    make_zip(area / "GOOD.ZIP", {{"FILE_ID.DIZ", "Tool\r\nPassed by Courier\r\n"}});
    c.make(area);
    const e2e::run_result r = e2e::run_scrub(area.path(), {"--batch", "*.ZIP"}, c.drive);
    EXPECT_EQ(r.status, c.status) << r.errors;
    EXPECT_EQ(r.output, c.output);
    EXPECT_EQ(c.status != 0, !r.errors.empty()) << "a failure is said on standard error";
    EXPECT_LE(std::count(r.errors.begin(), r.errors.end(), '\n'), 1) << r.errors;
    if (!c.output.empty()) {
      EXPECT_EQ(description_of(area / "GOOD.ZIP"), "Tool\r\n");
    }
  }
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st;
}

std::set<std::string> names_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
  return names;
}

// A drive whose archivers only note that they ran.
struct logging_drive {
  logging_drive() {
    fs::create_directories(root / "dos");
    write_script(root / "dos/pkunzip.exe", "echo extractor >> '" + log + "'\n");
    write_script(root / "dos/pkzip.exe", "echo adder >> '" + log + "'\n");
  }
  temp_dir root;
  const std::string log = root / "log";
};

// A loose description that loses a piece is replaced by a new file with the
// old one's bytes less that piece, its date and time, owner, group and mode;
// one that loses none keeps its file. No archiver runs.
TEST(text_run, cleans_loose_descriptions_in_place) {
  temp_dir area;
  const logging_drive drive;
  write_file(area / "TOOL.DIZ", "Tool 2.0\r\nPassed by Courier\r\nfor sysops\r\n");
  write_file(area / "SAME.DIZ", "Clean 1.0\r\n");
  const std::string tool = area / "TOOL.DIZ";
  chmod(tool.c_str(), 0640);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(tool.c_str(), 65534, 4242), 0);
  }
  const timespec times[2] = {{800000000, 0}, {800000000, 123456789}};
  ASSERT_EQ(utimensat(AT_FDCWD, tool.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  const struct stat before = stat_of(tool), same_before = stat_of(area / "SAME.DIZ");

  const e2e::run_result r =
      run_with_input_held(area.path(), {"--text", "*.DIZ"}, drive.root.path());
  EXPECT_EQ(r.status, 0) << r.errors;
  EXPECT_EQ(r.output,
            "TOOL.DIZ\n- Passed by Courier\n"
            "2 descriptions visited, 1 changed, 1 piece dropped, 0 could not be cleaned; the "
            "built-in words\n");
  EXPECT_EQ(r.errors, "");
  EXPECT_FALSE(fs::exists(drive.log)) << "an archiver ran";
  EXPECT_EQ(read_file(tool), "Tool 2.0\r\nfor sysops\r\n");
  const struct stat after = stat_of(tool);
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced, not written over";
  EXPECT_EQ(after.st_mode, before.st_mode);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  EXPECT_EQ(stat_of(area / "SAME.DIZ").st_ino, same_before.st_ino);
  EXPECT_EQ(names_in(area.path()), (std::set<std::string>{"TOOL.DIZ", "SAME.DIZ"}))
      << "no work file and no leftover";
}

// What --text must not rewrite is left as it was, byte for byte, with one
// line that names it, and the run ends with status 1.
TEST(text_run, leaves_what_it_must_not_rewrite) {
  struct refused_case {
    const char* label;
    std::string bytes;
    std::function<void(const std::string& path, const temp_dir& outside)> setup;
    std::string why;
  };
  const std::string tagged = "Tool\r\nPassed by Courier\r\n";
  int lock_fd = -1;
  const std::vector<refused_case> cases = {
      {"second name", tagged,
       [](const std::string& path, const temp_dir& outside) {
         ASSERT_EQ(link(path.c_str(), (outside / "theirs").c_str()), 0);
       },
       "has 2 names (hard links), so it is not changed"},
      {"an archive", std::string("PK\x03\x04") + "\nPassed by Courier\r\n",
       [](const std::string&, const temp_dir&) {}, "looks like an archive"},
      {"cleaned into an archive", "Passed by Courier\r\nPK\x03\x04 and more\r\n",
       [](const std::string&, const temp_dir&) {}, "cleaned, it would look like an archive"},
      {"locked by another program", tagged,
       [&lock_fd](const std::string& path, const temp_dir&) {
         lock_fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
         ASSERT_EQ(flock(lock_fd, LOCK_EX), 0);
       },
       "is locked by another program"},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir area, outside;
    const std::string path = area / "X.DIZ";
    write_file(path, c.bytes);
    c.setup(path, outside);
    const struct stat before = stat_of(path);
    const e2e::run_result r = e2e::run_scrub(area.path(), {"--text", "*.DIZ"}, "");
    if (lock_fd >= 0) close(std::exchange(lock_fd, -1));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "dizscrub: X.DIZ: " + c.why + "; left as it was\n");
    EXPECT_EQ(r.output,
              "1 description visited, 0 changed, 0 pieces dropped, 1 could not be cleaned; the "
              "built-in words\n");
    EXPECT_EQ(read_file(path), c.bytes);
    EXPECT_EQ(stat_of(path).st_ino, before.st_ino);
  }
}

// A listing by path: the lines under each path, the summary left out.
std::map<std::string, std::vector<std::string>> listed(const std::string& output) {
  std::map<std::string, std::vector<std::string>> by_path;
  std::vector<std::string>* current = nullptr;
  std::size_t at = 0;
  for (std::size_t lf; (lf = output.find('\n', at)) != std::string::npos; at = lf + 1) {
    const std::string line = output.substr(at, lf - at);
    if (line.starts_with("- ")) {
      if (current) current->push_back(line);
    } else if (output.find('\n', lf + 1) != std::string::npos) {
      current = &by_path[line];
    }
  }
  return by_path;
}

// Over the real loose descriptions, --text leaves each as a batch run
// leaves the same text as an archive's description, and lists the same
// pieces dropped.
TEST(text_run, real_descriptions_end_as_their_archives_do) {
  if (!fs::is_directory(bbs_diz)) GTEST_SKIP() << "the fixture folder is missing: " << bbs_diz;
  temp_dir loose, zipped;
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(bbs_diz)) {
    if (!e.is_regular_file()) continue;
    const std::string name = "D" + std::to_string(n++);
    const std::string bytes = read_file(e.path());
    write_file(loose / (name + ".DIZ"), bytes);
    make_zip(zipped / (name + ".ZIP"), {{"FILE_ID.DIZ", bytes}});
  }
  ASSERT_GT(n, 100u);
  const e2e::run_result text = e2e::run_scrub(loose.path(), {"--text", "*.DIZ"}, "");
  const e2e::run_result batch = e2e::run_scrub(zipped.path(), {"--batch", "*.ZIP"}, "");
  ASSERT_EQ(text.status, 0) << text.errors;
  ASSERT_EQ(batch.status, 0) << batch.errors;
  for (std::size_t k = 0; k < n; ++k) {
    const std::string name = "D" + std::to_string(k);
    EXPECT_EQ(read_file(loose / (name + ".DIZ")), description_of(zipped / (name + ".ZIP"))) << name;
  }
  std::map<std::string, std::vector<std::string>> as_archives;
  for (auto& [path, lines] : listed(text.output))
    as_archives[path.substr(0, path.size() - 4) + ".ZIP"] = lines;
  EXPECT_FALSE(as_archives.empty());
  EXPECT_EQ(as_archives, listed(batch.output));
  const std::string last = text.output.substr(text.output.rfind('\n', text.output.size() - 2) + 1);
  EXPECT_TRUE(last.starts_with(std::to_string(n) + " descriptions visited, " +
                               std::to_string(as_archives.size()) + " changed, "))
      << last;
}

}  // namespace
