// The archive loop end to end, with stand-in archivers on a temporary drive
// root. An "archive" here is a text file holding its description; the
// stand-in extractor copies it out as file_id.diz with the archive's date,
// the stand-in adder writes file_id.diz back with the description's date.
// Both log their arguments and read one key from standard input, so the
// log shows exactly where dizscrub's own key waits fall.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "scrub_run.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;
using test_support::write_script;

namespace {

class loop : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive_ / "dos");
    log_ = drive_ / "log";
    // The archive as a path the shell tools cannot take for an option.
    const std::string keylog =
        "k=$(dd bs=1 count=1 2>/dev/null)\n"
        "a=$2; case $a in -*) a=./$a;; esac\n";
    write_script(drive_ / "dos/pkunzip.exe",
                 keylog + "printf 'x %s|%s|%s|%s|%s\\n' \"$k\" \"$0\" \"$1\" \"$2\" \"$3\" >> '" +
                     log_ +
                     "'\n"
                     "case \"$(head -c 5 \"$a\")\" in\n"
                     "  FAIL*) exit 1;;\n"
                     "  TMPD*) mkdir -p 'temp.$$$';;\n"
                     "  NODIZ) exit 0;;\n"
                     "  LINK*) rm -f file_id.diz; ln -s \"$a\" file_id.diz; exit 0;;\n"
                     "esac\n"
                     "cp \"$a\" .x && touch -r \"$a\" .x && mv .x file_id.diz\n");
    write_script(drive_ / "dos/pkzip.exe",
                 keylog + "printf 'a %s|%s|%s|%s|%s\\n' \"$k\" \"$0\" \"$1\" \"$2\" \"$3\" >> '" +
                     log_ + "'\ncat file_id.diz > \"$a\" && touch -r file_id.diz \"$a\"\n");
  }

  std::string area(const std::string& name) const { return area_ / name; }

  // An archive with the given description and a date with odd seconds and
  // nanoseconds, which the description must keep through the rewrite.
  void archive(const std::string& name, const std::string& description) {
    write_file(area(name), description);
    timespec times[2] = {{981173106, 123456789}, {981173107, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, area(name).c_str(), times, 0), 0);
  }

  static timespec mtime(const std::string& path) {
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mtim;
  }

  e2e::run_result dizscrub(const std::vector<std::string>& args, const std::string& keys = "") {
    return e2e::run_scrub(area_.path(), args, drive_.path(), keys);
  }

  std::vector<std::string> log_lines() const {
    std::vector<std::string> lines;
    std::string all = read_file(log_), line;
    for (char c : all) {
      if (c == '\n') {
        lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

  std::string x_line(const std::string& key, const std::string& name) const {
    return "x " + key + "|" + drive_.path() + "/dos/pkunzip.exe|-o|" + name + "|file_id.diz";
  }
  std::string a_line(const std::string& key, const std::string& name) const {
    return "a " + key + "|" + drive_.path() + "/dos/pkzip.exe|-a|" + name + "|file_id.diz";
  }

  temp_dir drive_, area_;
  std::string log_;
};

TEST_F(loop, cleans_every_archive_with_one_key_each) {
  archive("A.ZIP", "Good line\r\nCourier tag line\r\nMore\n");
  archive("b.zip", "-=.:. Board .:.=-\nKeep\x1a junk");
  write_file(area("notes.txt"), "Traded\n");

  e2e::run_result r = dizscrub({"*.ZIP", "ignored", "args"}, "x1ay2b");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read_file(area("A.ZIP")), "Good line\r\nMore\r\n");
  EXPECT_EQ(read_file(area("b.zip")), "Keep");
  EXPECT_EQ(read_file(area("notes.txt")), "Traded\n");
  for (const char* name : {"A.ZIP", "b.zip"}) {
    timespec t = mtime(area(name));
    EXPECT_EQ(t.tv_sec, 981173107) << name;
    EXPECT_EQ(t.tv_nsec, 987654321) << name;
  }

  // Extractor, dizscrub's key, adder; then the next archive, in directory order.
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 4u);
  std::string first = lines[0].find("A.ZIP") != std::string::npos ? "A.ZIP" : "b.zip";
  std::string second = first == "A.ZIP" ? "b.zip" : "A.ZIP";
  EXPECT_EQ(lines, (std::vector<std::string>{x_line("x", first), a_line("a", first),
                                             x_line("y", second), a_line("b", second)}));
  // The last description and its scratch copy stay in the current directory.
  EXPECT_TRUE(fs::is_regular_file(area("file_id.diz")));
  EXPECT_TRUE(fs::is_regular_file(area("temp.$$$")));
}

// An archive whose own description did not come out is left alone: no
// rewrite, no adder, and the scratch file untouched; the key still comes.
TEST_F(loop, archive_without_its_own_description_is_skipped) {
  struct skip_case {
    const char* what;
    const char* content;
  } cases[] = {{"extractor failed", "FAIL\n"},
               {"no description left", "NODIZ"},
               {"description is a link", "LINK\nCourier\n"}};
  for (const skip_case& c : cases) {
    SCOPED_TRACE(c.what);
    archive("good.zip", "Fine\nPassed by Moth\n");
    ASSERT_EQ(dizscrub({"good.zip"}).status, 0);
    ASSERT_EQ(read_file(area("good.zip")), "Fine\r\n");
    std::string scratch = read_file(area("temp.$$$"));
    fs::remove(log_);

    archive("bad.zip", c.content);
    EXPECT_EQ(dizscrub({"bad.zip"}, "x1a").status, 0);
    EXPECT_EQ(read_file(area("bad.zip")), c.content);
    EXPECT_EQ(read_file(area("temp.$$$")), scratch);
    EXPECT_EQ(log_lines(), std::vector<std::string>{x_line("x", "bad.zip")});
    fs::remove(area("file_id.diz"));
    fs::remove(log_);
  }
}

// The scratch file turns into a directory between the check before the
// first archive and the pass: the rewrite fails and the archive stays.
TEST_F(loop, failed_rewrite_keeps_the_archive) {
  archive("a.zip", "TMPDIR line\nTrade here\n");
  EXPECT_EQ(dizscrub({"a.zip"}, "xka").status, 0);
  EXPECT_EQ(read_file(area("a.zip")), "TMPDIR line\nTrade here\n");
  EXPECT_EQ(read_file(area("file_id.diz")), "TMPDIR line\nTrade here\n");
  EXPECT_EQ(log_lines(), std::vector<std::string>{x_line("x", "a.zip")});
}

// Without both archivers the run would clean nothing and end as if it had
// found nothing to clean: it is refused before the first archive, naming
// the program that is missing.
TEST_F(loop, missing_archivers_refuse_the_run) {
  const std::string dos = drive_ / "dos";
  struct missing_case {
    const char* what;
    std::function<void()> spoil;
    std::string drive;  // the setting, when not the drive root
    std::string line;
  } cases[] = {
      {"no adder", [&] { fs::remove(dos + "/pkzip.exe"); }, "",
       "cannot run the adder " + dos + "/pkzip.exe: not found"},
      {"extractor not executable", [&] { chmod((dos + "/pkunzip.exe").c_str(), 0644); }, "",
       "cannot run the extractor " + dos + "/pkunzip.exe: not executable"},
      {"extractor a directory",
       [&] {
         fs::remove(dos + "/pkunzip.exe");
         fs::create_directory(dos + "/pkunzip.exe");
       },
       "", "cannot run the extractor " + dos + "/pkunzip.exe: not a regular file"},
      {"adder a dangling link",
       [&] {
         fs::remove(dos + "/pkzip.exe");
         fs::create_symlink(dos + "/gone.exe", dos + "/pkzip.exe");
       },
       "", "cannot run the adder " + dos + "/pkzip.exe: not found"},
      {"setting names the dos folder", [] {}, dos,
       "cannot run the extractor " + dos + "/dos/pkunzip.exe: not found"},
  };
  for (const missing_case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    archive("a.zip", "Line\nTrade here\n");
    c.spoil();
    const e2e::run_result r =
        e2e::run_scrub(area_.path(), {"*.zip"}, c.drive.empty() ? drive_.path() : c.drive);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.errors, "dizscrub: " + c.line + "; nothing cleaned\n");
    EXPECT_EQ(read_file(area("a.zip")), "Line\nTrade here\n");
    EXPECT_EQ(log_lines(), std::vector<std::string>{});
    EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(area_.path()), {}),
              std::vector<fs::path>{area("a.zip")});
    fs::remove_all(dos);
  }
}

TEST_F(loop, directory_part_names_the_archive_found) {
  fs::create_directory(area("sub"));
  archive("sub/A.ZIP", "Sub line\nDistributed by\n");
  archive("A.ZIP", "Here\nCourier\n");
  EXPECT_EQ(dizscrub({"sub/*.zip"}).status, 0);
  EXPECT_EQ(read_file(area("sub/A.ZIP")), "Sub line\r\n");
  EXPECT_EQ(read_file(area("A.ZIP")), "Here\nCourier\n");
  EXPECT_EQ(read_file(area("file_id.diz")), "Sub line\r\n");
  EXPECT_FALSE(fs::exists(area("sub/file_id.diz")));
  EXPECT_EQ(log_lines(),
            (std::vector<std::string>{x_line("", "sub/A.ZIP"), a_line("", "sub/A.ZIP")}));
}

TEST_F(loop, odd_file_names_reach_the_archivers_unchanged) {
  const std::string names[] = {"two words.zip",      "quote'\"s.zip", "semi;colon.zip",
                               "$(touch pwned).zip", "-leading.zip",  "\xff\xfe.zip"};
  for (const std::string& name : names) archive(name, "Clean\nTraded\n");
  EXPECT_EQ(dizscrub({"*.zip"}).status, 0);
  for (const std::string& name : names) {
    EXPECT_EQ(read_file(area(name)), "Clean\r\n") << name;
  }
  EXPECT_FALSE(fs::exists(area("pwned")));
  EXPECT_EQ(log_lines().size(), 2 * std::size(names));
}

TEST_F(loop, only_regular_visible_files_are_visited) {
  archive("ro.zip", "Keep\nCourier\n");
  chmod(area("ro.zip").c_str(), 0444);
  archive(".hidden.zip", "Keep\nCourier\n");
  fs::create_directory(area("dir.zip"));
  fs::create_symlink("ro.zip", area("link.zip"));
  EXPECT_EQ(dizscrub({"*.zip"}).status, 0);
  EXPECT_EQ(log_lines(), (std::vector<std::string>{x_line("", "ro.zip"), a_line("", "ro.zip")}));
  EXPECT_EQ(read_file(area(".hidden.zip")), "Keep\nCourier\n");
}

TEST_F(loop, nothing_matching_runs_nothing) {
  for (const char* spec : {"*.arj", "no/such/dir/*.zip"}) {
    EXPECT_EQ(dizscrub({spec}).status, 0) << spec;
  }
  EXPECT_FALSE(fs::exists(log_));
  EXPECT_TRUE(fs::is_empty(area_.path()));
}

// The work files are never cleaned as archives, by whatever name the
// file specification reaches them; the same names in another directory are
// archives like any other.
TEST_F(loop, work_files_are_never_visited) {
  archive("a.zip", "Clean\nTraded\n");
  const std::string specs[] = {
      "*.*",         "./*.*",    area_.path() + "/*.*",
      "FILE_ID.DIZ", "temp.$$$", "../" + fs::path(area_.path()).filename().string() + "/*.*"};
  for (const std::string& spec : specs) {
    SCOPED_TRACE(spec);
    write_file(area("file_id.diz"), "Left by an earlier run\r\nCourier\r\n");
    write_file(area("temp.$$$"), "Scratch text\r\n");
    fs::remove(log_);
    EXPECT_EQ(dizscrub({spec}).status, 0);
    for (const std::string& line : log_lines()) {
      EXPECT_EQ(line.find("file_id.diz|file_id.diz"), std::string::npos) << line;
      EXPECT_EQ(line.find("temp.$$$"), std::string::npos) << line;
    }
  }
  // Named like a work file, but in another directory: cleaned.
  fs::create_directory(area("sub"));
  archive("sub/temp.$$$", "Sub\nCourier\n");
  archive("sub/file_id.diz", "Other\nMoth\n");
  fs::remove(log_);
  EXPECT_EQ(dizscrub({"sub/*.*"}).status, 0);
  EXPECT_EQ(read_file(area("sub/temp.$$$")), "Sub\r\n");
  EXPECT_EQ(read_file(area("sub/file_id.diz")), "Other\r\n");
  EXPECT_EQ(log_lines().size(), 4u);
}

// Every name the search yields reaches the archivers, however long it is
// with its directory part.
TEST_F(loop, long_names_are_visited) {
  const std::string dir(200, 'd');
  fs::create_directory(area(dir));
  const std::string names[] = {std::string(104, 'n') + ".zip", std::string(251, 'l') + ".zip",
                               dir + "/" + std::string(251, 'm') + ".zip"};
  for (const std::string& name : names) archive(name, "Clean\nTraded\n");
  EXPECT_EQ(dizscrub({"*.zip"}).status, 0);
  EXPECT_EQ(dizscrub({dir + "/*.zip"}).status, 0);
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    EXPECT_EQ(read_file(area(name)), "Clean\r\n");
  }
  std::vector<std::string> lines = log_lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[4], x_line("", names[2]));
  EXPECT_EQ(lines[5], a_line("", names[2]));
}

}  // namespace
