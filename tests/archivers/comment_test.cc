// The archivers' comment commands on their own: pkunzip.exe -z writes an
// archive's comment raw, pkzip.exe -z sets it and pkzip.exe -a ... -z puts a
// description and a comment back in one rewrite. Archives come from
// Info-ZIP's zip (with ZIP64 records too), python's zipfile and bsdtar;
// the results are checked with the tests' own walker, python's zipfile,
// unzip, bsdtar and 7z.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/archivers/zip_checks.h"
#include "tests/support/info_zip.h"
#include "tests/support/zip_comment.h"

namespace fs = std::filesystem;
namespace zw = test_support::zip_walk;
using test_support::read_file;
using test_support::run_shell;
using test_support::shell_quote;
using test_support::temp_dir;
using test_support::write_file;
using zip_checks::adder;
using zip_checks::extractor;
using zip_checks::identity_of;
using zip_checks::verdicts;

namespace {

struct run_result {
  int status = -1;
  std::string out, err;
};

// Runs an archiver in dir with the arguments, as dizscrub would.
run_result archiver(const std::string& program, const std::vector<std::string>& args,
                    const std::string& dir) {
  temp_dir logs;
  std::string command = "cd " + shell_quote(dir) + " && " + shell_quote(program);
  for (const std::string& a : args) command += " " + shell_quote(a);
  run_result r;
  r.status = run_shell(command + " >" + shell_quote(logs / "out") + " 2>" +
                       shell_quote(logs / "err") + " </dev/null");
  r.out = read_file(logs / "out");
  r.err = read_file(logs / "err");
  return r;
}

std::size_t lines(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// The comment as python's zipfile reads it, as hex so that any byte
// survives the shell.
std::string comment_of(const std::string& archive) {
  return test_support::capture_output(
      "python3 -c 'import sys, zipfile; print(zipfile.ZipFile(sys.argv[1]).comment.hex())' " +
      shell_quote(archive) + " 2>&1");
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out + "\n";
}

// Sets the comment with python's zipfile, which writes the end records anew.
void python_comment(const std::string& archive, const std::string& comment) {
  ASSERT_TRUE(test_support::set_comment_with_python(archive, comment));
}

const std::string board_comment =
    "     The Rusty Anchor BBS\r\r\n  Distributed by The IFDC FileGate Project (sm)\r\r\n"
    "\x1b[1;33mansi\x1b[0m\r\n\x1a";

struct producer {
  const char* label;
  std::function<void(const std::string& archive)> make;
};

const std::vector<std::pair<std::string, std::string>> members = {
    {"README.TXT", "read me\r\n"},
    {"FILE_ID.DIZ", "Tool 1.0\r\nPassed by Moth BBS\r\n"},
    {"DATA.BIN", std::string(5000, '\x07') + "end"}};

const producer producers[] = {
    {"info_zip",
     [](const std::string& a) {
       ASSERT_EQ(test_support::zip_members(a, members).status, 0);
       python_comment(a, board_comment);
     }},
    {"info_zip_zip64",
     [](const std::string& a) {
       ASSERT_EQ(test_support::zip_members(a, members, "-q -X -fz").status, 0);
       python_comment(a, board_comment);
     }},
    {"bsdtar",
     [](const std::string& a) {
       temp_dir src;
       for (const auto& [name, bytes] : members) write_file(src / name, bytes);
       ASSERT_EQ(run_shell("cd " + shell_quote(src.path()) + " && bsdtar --format zip -cf " +
                           shell_quote(a) + " README.TXT FILE_ID.DIZ DATA.BIN"),
                 0);
       python_comment(a, board_comment);
     }},
    {"python_zipfile_without_comment",
     [](const std::string& a) {
       ASSERT_EQ(test_support::zip_members(a, members).status, 0);
       python_comment(a, "");
     }},
};

class comment_commands : public ::testing::TestWithParam<producer> {
 protected:
  void SetUp() override {
    archive_ = dir_ / "TOOL.ZIP";
    GetParam().make(archive_);
    before_ = read_file(archive_);
    verdicts_ = verdicts(archive_);
  }

  temp_dir dir_;
  std::string archive_, before_, verdicts_;
};

// The bytes of the end record up to its comment length, which is all that
// comes before the comment in every archive here.
std::size_t comment_length_at(const zw::archive& a, const std::string& bytes) {
  return bytes.size() - a.end.size() + 20;
}

TEST_P(comment_commands, take_out_set_and_remove) {
  const zw::archive walked = zw::walk(before_);
  ASSERT_EQ(walked.error, "");
  const std::string comment = walked.end.substr(22);

  // Out, raw and private.
  run_result out = archiver(extractor, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path());
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_EQ(read_file(dir_ / "comment.$$$"), comment);
  EXPECT_EQ(hex(comment), comment_of(archive_));
  struct stat st {};
  ASSERT_EQ(lstat((dir_ / "comment.$$$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(archive_), before_);

  // The same comment back: nothing is rewritten.
  const zip_checks::file_identity same = identity_of(archive_);
  run_result again = archiver(adder, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(identity_of(archive_) == same) << "an unchanged comment rewrote the archive";

  // A new comment: only the comment length and the comment change.
  const std::string fresh = "Tool 1.0 from the file area\r\n";
  write_file(dir_ / "comment.$$$", fresh);
  run_result set = archiver(adder, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path());
  ASSERT_EQ(set.status, 0) << set.err;
  const std::string after = read_file(archive_);
  const std::size_t len_at = comment_length_at(walked, before_);
  EXPECT_EQ(after.substr(0, len_at), before_.substr(0, len_at));
  EXPECT_EQ(zw::get(after, len_at, 2), fresh.size());
  EXPECT_EQ(after.substr(len_at + 2), fresh);
  EXPECT_EQ(comment_of(archive_), hex(fresh));
  EXPECT_EQ(verdicts(archive_), verdicts_);
  const zw::archive rewalked = zw::walk(after);
  EXPECT_EQ(rewalked.error, "");
  EXPECT_EQ(rewalked.end64, walked.end64);
  EXPECT_EQ(rewalked.locator, walked.locator);

  // An empty file leaves no comment.
  write_file(dir_ / "comment.$$$", "");
  ASSERT_EQ(archiver(adder, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path()).status, 0);
  EXPECT_EQ(read_file(archive_), before_.substr(0, len_at) + std::string(2, '\0'));
  EXPECT_EQ(verdicts(archive_), verdicts_);
}

// The description and the comment in one run of the adder: one new
// archive, the same as the two commands one after the other give.
TEST_P(comment_commands, description_and_comment_in_one_rewrite) {
  write_file(dir_ / "file_id.diz", "Tool 1.0\r\n");
  write_file(dir_ / "comment.$$$", "     The Rusty Anchor BBS\r\n");
  temp_dir two;
  fs::copy_file(archive_, two / "TOOL.ZIP");
  fs::copy_file(dir_ / "file_id.diz", two / "file_id.diz");
  fs::copy_file(dir_ / "comment.$$$", two / "comment.$$$");

  const ino_t inode = identity_of(archive_).inode;
  run_result both =
      archiver(adder, {"-a", "TOOL.ZIP", "file_id.diz", "-z", "comment.$$$"}, dir_.path());
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(lines(both.out), 2u) << both.out;
  EXPECT_NE(identity_of(archive_).inode, inode);
  ASSERT_EQ(archiver(adder, {"-a", "TOOL.ZIP", "file_id.diz"}, two.path()).status, 0);
  ASSERT_EQ(archiver(adder, {"-z", "TOOL.ZIP", "comment.$$$"}, two.path()).status, 0);
  EXPECT_EQ(read_file(archive_), read_file(two / "TOOL.ZIP"));
  EXPECT_EQ(comment_of(archive_), hex("     The Rusty Anchor BBS\r\n"));
  EXPECT_EQ(verdicts(archive_), verdicts_);

  // Neither changed (the description dated as stored, as the run dates
  // it): the archive stays as it is.
  ASSERT_EQ(archiver(extractor, {"-o", "TOOL.ZIP", "file_id.diz"}, dir_.path()).status, 0);
  const zip_checks::file_identity same = identity_of(archive_);
  ASSERT_EQ(
      archiver(adder, {"-a", "TOOL.ZIP", "file_id.diz", "-z", "comment.$$$"}, dir_.path()).status,
      0);
  EXPECT_TRUE(identity_of(archive_) == same);
  // Only the comment changed: a comment-only rewrite.
  write_file(dir_ / "comment.$$$", "");
  ASSERT_EQ(
      archiver(adder, {"-a", "TOOL.ZIP", "file_id.diz", "-z", "comment.$$$"}, dir_.path()).status,
      0);
  EXPECT_EQ(comment_of(archive_), "\n");
  const std::string now = read_file(archive_);
  EXPECT_EQ(now.substr(0, now.size() - 2), same.bytes.substr(0, now.size() - 2));
}

INSTANTIATE_TEST_SUITE_P(producers, comment_commands, ::testing::ValuesIn(producers),
                         [](const auto& info) { return std::string(info.param.label); });

class comment_refusals : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(test_support::zip_members(dir_ / "TOOL.ZIP", members).status, 0);
    python_comment(dir_ / "TOOL.ZIP", board_comment);
    before_ = read_file(dir_ / "TOOL.ZIP");
  }

  // The adder's -z with the comment file as set up: refused with one line,
  // the archive as it was, nothing left beside it.
  void expect_refused(const std::string& why, const std::string& archive = "TOOL.ZIP") {
    SCOPED_TRACE(why);
    run_result r = archiver(adder, {"-z", archive, "comment.$$$"}, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(why), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir_ / "TOOL.ZIP"), before_);
    for (const auto& e : fs::directory_iterator(dir_.path()))
      EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
  }

  temp_dir dir_;
  std::string before_;
};

TEST_F(comment_refusals, comment_file_of_the_wrong_kind) {
  const std::string file = dir_ / "comment.$$$";
  // The longest comment goes in; one byte more does not.
  write_file(file, std::string(65535, 'c'));
  ASSERT_EQ(archiver(adder, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path()).status, 0);
  EXPECT_EQ(comment_of(dir_ / "TOOL.ZIP"), hex(std::string(65535, 'c')));
  EXPECT_EQ(verdicts(dir_ / "TOOL.ZIP"),
            "unzip -t: 0, python testzip: None, bsdtar -tf: 0, 7z t: 0");
  write_file(dir_ / "TOOL.ZIP", before_);

  write_file(file, std::string(65536, 'c'));
  expect_refused("65536 bytes, longer than the 65535");
  // Two end records to choose from.
  write_file(file, "text PK\x05\x06 more text");
  expect_refused("holds the signature of an end record");

  write_file(dir_ / "elsewhere", "Board comment\r\n");
  fs::remove(file);
  fs::create_symlink(dir_ / "elsewhere", file);
  expect_refused("is a symbolic link");
  fs::remove(file);
  fs::create_hard_link(dir_ / "elsewhere", file);
  expect_refused("has 2 names");
  fs::remove(file);
  fs::create_directory(file);
  expect_refused("is a directory");
  fs::remove(file);
  if (geteuid() == 0) {
    write_file(file, "Board comment\r\n");
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    expect_refused("belongs to another user");
  }
}

TEST_F(comment_refusals, archive_of_the_wrong_kind) {
  write_file(dir_ / "comment.$$$", "Board comment\r\n");
  fs::create_symlink("TOOL.ZIP", dir_ / "LINK.ZIP");
  expect_refused("is a symbolic link", "LINK.ZIP");
  fs::create_hard_link(dir_ / "TOOL.ZIP", dir_ / "SECOND.ZIP");
  expect_refused("has 2 names", "SECOND.ZIP");
  fs::remove(dir_ / "SECOND.ZIP");
  chmod((dir_ / "TOOL.ZIP").c_str(), 0444);
  expect_refused("read-only");
  chmod((dir_ / "TOOL.ZIP").c_str(), 0644);
  // The extractor refuses the same archives and leaves no file.
  for (const char* name : {"LINK.ZIP", "MISSING.ZIP"}) {
    run_result r = archiver(extractor, {"-z", name, "out.$$$"}, dir_.path());
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(lines(r.err), 1u) << r.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.$$$"));
  }
  // Its output name must be a plain name, and not the archive.
  EXPECT_EQ(archiver(extractor, {"-z", "TOOL.ZIP", "sub/out"}, dir_.path()).status, 1);
  EXPECT_EQ(archiver(extractor, {"-z", "TOOL.ZIP", "TOOL.ZIP"}, dir_.path()).status, 1);
  EXPECT_EQ(read_file(dir_ / "TOOL.ZIP"), before_);
}

// An archive whose comment holds a copy of its end record has two end
// records that run to the end of the file: neither command guesses which
// one its maker wrote.
TEST_F(comment_refusals, comment_holding_an_end_record) {
  const zw::archive walked = zw::walk(before_);
  ASSERT_EQ(walked.error, "");
  std::string copy = walked.end.substr(0, 22);
  copy[20] = copy[21] = '\0';  // its own comment empty: it ends where the file ends
  python_comment(dir_ / "TOOL.ZIP", "Board\r\n" + copy);
  before_ = read_file(dir_ / "TOOL.ZIP");
  run_result out = archiver(extractor, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path());
  EXPECT_EQ(out.status, 1);
  EXPECT_NE(out.err.find("ambiguous archive"), std::string::npos) << out.err;
  EXPECT_FALSE(fs::exists(dir_ / "comment.$$$"));
  write_file(dir_ / "comment.$$$", "Board\r\n");
  expect_refused("ambiguous archive");
}

// The comment file is replaced, never written through: a link planted
// under its name is removed and its target left alone.
TEST_F(comment_refusals, extractor_replaces_a_planted_link) {
  write_file(dir_ / "target", "keep me");
  fs::create_symlink(dir_ / "target", dir_ / "comment.$$$");
  ASSERT_EQ(archiver(extractor, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path()).status, 0);
  EXPECT_FALSE(fs::is_symlink(dir_ / "comment.$$$"));
  EXPECT_EQ(read_file(dir_ / "comment.$$$"), board_comment);
  EXPECT_EQ(read_file(dir_ / "target"), "keep me");
}

// A comment that would be taken for an archive is not written out, so that
// no work file ever holds one.
TEST_F(comment_refusals, extractor_refuses_a_comment_that_is_an_archive) {
  temp_dir inner;
  ASSERT_EQ(test_support::zip_members(inner / "IN.ZIP", {{"A.TXT", "a"}}).status, 0);
  std::string inside = read_file(inner / "IN.ZIP");
  // Its end record would make the outer one ambiguous; the local header at
  // the start is enough to tell an archive.
  inside = inside.substr(0, 40);
  python_comment(dir_ / "TOOL.ZIP", inside);
  write_file(dir_ / "comment.$$$", "old");
  run_result r = archiver(extractor, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("holds an archive"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir_ / "comment.$$$"), "old");
}

// Bytes some tools leave after the comment stay after the new one.
TEST_F(comment_refusals, bytes_after_the_comment_are_kept) {
  python_comment(dir_ / "TOOL.ZIP", "short");
  const std::string with_tail = read_file(dir_ / "TOOL.ZIP") + "\r\n\x1a";
  write_file(dir_ / "TOOL.ZIP", with_tail);
  ASSERT_EQ(archiver(extractor, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path()).status, 0);
  EXPECT_EQ(read_file(dir_ / "comment.$$$"), "short");
  write_file(dir_ / "comment.$$$", "longer one");
  ASSERT_EQ(archiver(adder, {"-z", "TOOL.ZIP", "comment.$$$"}, dir_.path()).status, 0);
  const std::size_t len_at = with_tail.size() - 3 - 5 - 2;
  EXPECT_EQ(read_file(dir_ / "TOOL.ZIP"),
            with_tail.substr(0, len_at) + std::string("\x0a\x00", 2) + "longer one\r\n\x1a");
}

// A ZIP64 locator that points elsewhere than its record, which the reader
// finds right before it: a comment set changes nothing before the comment,
// the locator included, while a rewrite that moves the central directory
// writes the locator true.
TEST(comment_locator, kept_by_a_comment_written_true_by_a_move) {
  temp_dir dir;
  const std::string archive = dir / "TOOL.ZIP";
  ASSERT_EQ(test_support::zip_members(archive, members, "-q -X -fz").status, 0);
  std::string bytes = read_file(archive);
  const std::size_t loc = bytes.rfind(std::string("PK\x06\x07", 4));
  ASSERT_NE(loc, std::string::npos);
  const std::uint64_t true_offset = zw::get(bytes, loc + 8, 8);
  zw::put(bytes, loc + 8, 8, true_offset + 1000);
  write_file(archive, bytes);

  write_file(dir / "comment.$$$", "The Board\r\n");
  ASSERT_EQ(archiver(adder, {"-z", "TOOL.ZIP", "comment.$$$"}, dir.path()).status, 0);
  const std::string commented = read_file(archive);
  ASSERT_EQ(commented.size(), bytes.size() + 11);
  EXPECT_EQ(commented.substr(0, bytes.size() - 2), bytes.substr(0, bytes.size() - 2));

  write_file(dir / "file_id.diz", "Tool 1.0, a longer description\r\n");
  ASSERT_EQ(archiver(adder, {"-a", "TOOL.ZIP", "file_id.diz"}, dir.path()).status, 0);
  const std::string moved = read_file(archive);
  const std::size_t loc_now = moved.rfind(std::string("PK\x06\x07", 4));
  ASSERT_NE(loc_now, std::string::npos);
  EXPECT_EQ(zw::get(moved, loc_now + 8, 8), loc_now - 56);
  EXPECT_EQ(verdicts(archive), "unzip -t: 0, python testzip: None, bsdtar -tf: 0, 7z t: 0");
}

}  // namespace
