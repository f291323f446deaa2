// The word file's comments setting through the built program: over the real
// file area among the shared fixtures, on crafted archives with a drive
// whose archivers log each run before they hand it to the shipped ones, and
// with stand-in archivers that do not know -z.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "scrub_run.h"
#include "tests/support/env_setting.h"
#include "tests/support/files.h"
#include "tests/support/info_zip.h"
#include "tests/support/shell.h"
#include "tests/support/zip_comment.h"

namespace fs = std::filesystem;
using test_support::capture_output;
using test_support::env_setting;
using test_support::read_file;
using test_support::run_shell;
using test_support::shell_quote;
using test_support::temp_dir;
using test_support::write_file;
using test_support::write_script;

namespace {

const std::string bbs_area = DIZSCRUB_SOURCE_DIR "/../shared/fixtures/bbs-area";
const std::string shipped = DIZSCRUB_LIBEXEC;
const std::string ifdc = "Distributed by The IFDC FileGate Project";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The archive comment and where its length field stands, as the tests' own
// reading of the end record: the last end record whose comment runs to the
// end of the file, or else the last whose comment fits before it.
struct comment_place {
  std::size_t length_at = std::string::npos;
  std::string comment;
};

comment_place comment_in(const std::string& bytes) {
  comment_place c, loose;
  for (std::size_t at = bytes.rfind("PK\x05\x06"); at != std::string::npos;
       at = at == 0 ? std::string::npos : bytes.rfind("PK\x05\x06", at - 1)) {
    if (at + 22 > bytes.size()) continue;
    const std::size_t len = static_cast<unsigned char>(bytes[at + 20]) |
                            static_cast<unsigned char>(bytes[at + 21]) << 8;
    if (at + 22 + len > bytes.size()) continue;
    const comment_place here{at + 20, bytes.substr(at + 22, len)};
    if (at + 22 + len == bytes.size()) return here;
    if (loose.length_at == std::string::npos) loose = here;
  }
  return loose;
}

// The comment a run leaves when `entry` is its one strip entry: the text up
// to a 1Ah read in pieces (carriage returns left out, cut after each line
// feed and every 79 bytes), each piece holding the entry (letters without
// regard to case) left out, the rest with CR LF line ends, then the 1Ah and
// what follows it as they were. Unchanged when no piece holds it.
std::string expected_comment(const std::string& comment, const std::string& entry,
                             std::vector<std::string>& dropped) {
  const std::size_t end = std::min(comment.find('\x1a'), comment.size());
  std::vector<std::string> pieces;
  std::string cur;
  for (char c : comment.substr(0, end)) {
    if (c == '\r') continue;
    cur += c;
    if (c == '\n' || cur.size() == 79) pieces.push_back(std::exchange(cur, {}));
  }
  if (!cur.empty()) pieces.push_back(cur);
  std::string out;
  dropped.clear();
  for (const std::string& p : pieces) {
    if (upper(p).find(upper(entry)) != std::string::npos) {
      dropped.push_back(p);
      continue;
    }
    for (char c : p) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  return dropped.empty() ? comment : out + comment.substr(end);
}

// What unzip -t and 7z t say of an archive, by exit status.
std::string verdicts(const std::string& archive) {
  const std::string q = shell_quote(archive);
  return std::to_string(run_shell("unzip -tqq " + q + " >/dev/null 2>&1")) + "/" +
         std::to_string(run_shell("7z t " + q + " >/dev/null 2>&1 </dev/null"));
}

// The dry run's lines under each archive that begin with "- comment: ".
std::map<std::string, std::vector<std::string>> comment_listing(const std::string& output) {
  std::map<std::string, std::vector<std::string>> listed;
  std::string path;
  for (std::size_t at = 0; at < output.size();) {
    const std::size_t lf = output.find('\n', at);
    const std::string line = output.substr(at, lf - at);
    at = lf == std::string::npos ? output.size() : lf + 1;
    if (line.starts_with("- comment: "))
      listed[path].push_back(line.substr(11));
    else if (!line.starts_with("- ") && !line.starts_with("! "))
      path = line;
  }
  return listed;
}

// A piece as the listing shows it (the fixture's pieces hold no control
// byte but their line feed).
std::string shown(std::string piece) {
  if (piece.ends_with('\n')) piece.pop_back();
  return piece;
}

// Copies the fixture area's archives into dir, writable as a file area's are.
std::vector<std::string> copy_area(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(bbs_area)) {
    if (!e.is_regular_file() || upper(e.path().extension()) != ".ZIP") continue;
    const std::string copy = dir + "/" + e.path().filename().string();
    fs::copy_file(e.path(), copy);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    names.push_back(e.path().filename());
  }
  return names;
}

e2e::run_result dizscrub(const std::string& dir, const std::vector<std::string>& args,
                         const std::string& drive = "") {
  return e2e::run_scrub(dir, args, drive);
}

// Over the real file area: with comments, every comment that held the
// network's line loses exactly the pieces that hold it, and every other
// byte of every archive is what the same run without comments leaves; the
// dry run lists those pieces; unzip and 7z judge every archive as before;
// and a second run rewrites nothing.
TEST(comments, real_file_area_loses_exactly_the_network_line) {
  if (!fs::is_directory(bbs_area)) GTEST_SKIP() << "the fixture folder is missing: " << bbs_area;
  temp_dir with, without, config;
  const std::vector<std::string> names = copy_area(with.path());
  copy_area(without.path());
  ASSERT_GT(names.size(), 100u);
  std::map<std::string, std::string> before;
  for (const std::string& n : names) before[n] = read_file(with / n);

  write_file(config / "plain", "strip " + ifdc + "\n");
  write_file(config / "comments", "comments\nstrip " + ifdc + "\n");
  {
    const env_setting tags("DIZSCRUB_TAGS", config / "plain");
    ASSERT_EQ(dizscrub(without.path(), {"*.ZIP"}).status, 0);
  }
  const env_setting tags("DIZSCRUB_TAGS", config / "comments");
  // The listing shows the pieces' bytes as they are outside a UTF-8 locale.
  const env_setting locale("LC_ALL", "C");
  const e2e::run_result dry = dizscrub(with.path(), {"--dry-run", "*.ZIP"});
  ASSERT_EQ(dry.status, 0) << dry.errors;
  for (const std::string& n : names) ASSERT_TRUE(read_file(with / n) == before[n]) << n;
  const e2e::run_result run = dizscrub(with.path(), {"*.ZIP"});
  ASSERT_EQ(run.status, 0) << run.errors;

  std::map<std::string, std::vector<std::string>> listed_want;
  std::size_t cleaned = 0, pieces = 0;
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    const std::string now = read_file(with / n), plain = read_file(without / n);
    const comment_place old = comment_in(before[n]), was = comment_in(plain);
    const comment_place got = comment_in(now);
    ASSERT_NE(was.length_at, std::string::npos);
    std::vector<std::string> dropped;
    const std::string want = expected_comment(old.comment, ifdc, dropped);
    EXPECT_EQ(dropped.empty(), old.comment.find(ifdc) == std::string::npos);
    if (dropped.empty()) {
      EXPECT_TRUE(now == plain) << "a comment without the line changed the archive";
      continue;
    }
    ++cleaned;
    pieces += dropped.size();
    for (const std::string& p : dropped) listed_want[n].push_back(shown(p));
    EXPECT_EQ(got.comment, want);
    EXPECT_EQ(got.length_at, was.length_at);
    EXPECT_TRUE(now.compare(0, was.length_at, plain, 0, was.length_at) == 0)
        << "a byte before the comment length differs from the run without comments";
    EXPECT_EQ(verdicts(with / n), verdicts(without / n));
    EXPECT_EQ(verdicts(with / n), verdicts(bbs_area + "/" + n));
  }
  EXPECT_GT(cleaned, 200u);
  EXPECT_EQ(comment_listing(dry.output), listed_want);
  EXPECT_NE(dry.output.find(", " + std::to_string(pieces) + " of them from comments; words from "),
            std::string::npos)
      << dry.output.substr(dry.output.rfind('\n', dry.output.size() - 2));

  std::map<std::string, std::string> cleaned_bytes;
  for (const std::string& n : names) cleaned_bytes[n] = read_file(with / n);
  struct stat st {};
  std::map<std::string, ino_t> inodes;
  for (const std::string& n : names) {
    stat((with / n).c_str(), &st);
    inodes[n] = st.st_ino;
  }
  ASSERT_EQ(dizscrub(with.path(), {"*.ZIP"}).status, 0);
  for (const std::string& n : names) {
    stat((with / n).c_str(), &st);
    EXPECT_TRUE(read_file(with / n) == cleaned_bytes[n] && st.st_ino == inodes[n])
        << n << " rewritten by the second run";
  }
}

// A drive whose archivers log each run, then hand it to the shipped ones.
class logged_drive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive_ / "dos");
    for (const char* program : {"pkunzip.exe", "pkzip.exe"})
      write_script(drive_ / ("dos/" + std::string(program)),
                   "echo \"${0##*/} $*\" >> " + shell_quote(drive_ / "log") + "\nexec " +
                       shell_quote(shipped + "/dos/" + program) + " \"$@\"\n");
    write_file(config_ / "tags", "comments\nstrip Distributed by\nstrip-word BBS\n");
  }

  void make_zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& m,
                const std::string& comment) {
    const std::string path = area_ / name;
    ASSERT_EQ(test_support::zip_members(path, m).status, 0);
    ASSERT_TRUE(test_support::set_comment_with_python(path, comment));
  }

  std::string comment(const std::string& name) {
    return comment_in(read_file(area_ / name)).comment;
  }
  std::string member(const std::string& name, const std::string& m) {
    return capture_output("unzip -p " + shell_quote(area_ / name) + " " + shell_quote(m));
  }
  std::string log() { return read_file(drive_ / "log"); }
  // The logged runs archive by archive, in the order each archive saw them
  // (the search gives the archives in the directory's order).
  static std::map<std::string, std::string> by_archive(const std::string& log) {
    std::map<std::string, std::string> runs;
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t lf = log.find('\n', at);
      const std::string line = log.substr(at, lf + 1 - at);
      at = lf + 1;
      const std::size_t zip = line.find(".ZIP");
      const std::size_t start = line.rfind(' ', zip) + 1;
      runs[line.substr(start, zip + 4 - start)] += line;
    }
    return runs;
  }
  ino_t inode(const std::string& name) {
    struct stat st {};
    stat((area_ / name).c_str(), &st);
    return st.st_ino;
  }

  temp_dir area_, drive_, config_;
};

const std::string tagged_diz = "Tool 1.0\r\nDistributed by Moth\r\n";
const std::string clean_diz = "Tool 1.0\r\n";

TEST_F(logged_drive, one_adder_run_for_description_and_comment) {
  make_zip("BOTH.ZIP", {{"FILE_ID.DIZ", tagged_diz}, {"A.TXT", "a"}},
           "The Rusty Anchor\r\nCall our BBS\nlast line without an end");
  make_zip("NODIZ.ZIP", {{"A.TXT", "a"}}, "Distributed by the network\r\n");
  make_zip("DIZONLY.ZIP", {{"FILE_ID.DIZ", tagged_diz}}, "A plain comment\n\rwith odd ends\r\r\n");
  make_zip("EMPTIED.ZIP", {{"A.TXT", "a"}}, "Distributed by X\r\n BBS \r\n");
  make_zip("EOF.ZIP", {{"A.TXT", "a"}}, "keep\r\nDistributed by X\r\n\x1aSAUCE00 BBS\n");
  const std::string long_comment = std::string(65000, '.') + "\r\nDistributed by Y\r\n";
  make_zip("LONG.ZIP", {{"A.TXT", "a"}}, long_comment);
  const ino_t both_inode = inode("BOTH.ZIP");
  const std::string dizonly_comment = comment("DIZONLY.ZIP");

  const env_setting tags("DIZSCRUB_TAGS", config_ / "tags");
  // The dry run first: what it lists of the comments, and no adder.
  const e2e::run_result dry = dizscrub(area_.path(), {"--dry-run", "*.ZIP"}, drive_.path());
  ASSERT_EQ(dry.status, 0) << dry.errors;
  EXPECT_EQ(comment_listing(dry.output), (std::map<std::string, std::vector<std::string>>{
                                             {"BOTH.ZIP", {"Call our BBS"}},
                                             {"NODIZ.ZIP", {"Distributed by the network"}},
                                             {"EMPTIED.ZIP", {"Distributed by X", " BBS "}},
                                             {"EOF.ZIP", {"Distributed by X"}},
                                             {"LONG.ZIP", {"Distributed by Y"}}}));
  EXPECT_TRUE(dry.output.find("\n6 archives visited, 2 with a description, 6 would change, 8 "
                              "pieces dropped, 6 of them from comments; words from ") !=
              std::string::npos)
      << dry.output;
  EXPECT_EQ(log().find("pkzip.exe"), std::string::npos);
  fs::remove(drive_ / "log");

  const e2e::run_result r = dizscrub(area_.path(), {"*.ZIP"}, drive_.path());
  ASSERT_EQ(r.status, 0) << r.errors;

  EXPECT_EQ(comment("BOTH.ZIP"), "The Rusty Anchor\r\nlast line without an end");
  EXPECT_EQ(member("BOTH.ZIP", "FILE_ID.DIZ"), clean_diz);
  EXPECT_NE(inode("BOTH.ZIP"), both_inode);
  EXPECT_EQ(comment("NODIZ.ZIP"), "");
  EXPECT_EQ(comment("DIZONLY.ZIP"), dizonly_comment) << "no piece dropped: byte for byte";
  EXPECT_EQ(member("DIZONLY.ZIP", "FILE_ID.DIZ"), clean_diz);
  EXPECT_EQ(comment("EMPTIED.ZIP"), "");
  EXPECT_EQ(comment("EOF.ZIP"), "keep\r\n\x1aSAUCE00 BBS\n");
  EXPECT_EQ(comment("LONG.ZIP"), std::string(65000, '.') + "\r\n");
  for (const char* name :
       {"BOTH.ZIP", "NODIZ.ZIP", "DIZONLY.ZIP", "EMPTIED.ZIP", "EOF.ZIP", "LONG.ZIP"})
    EXPECT_EQ(run_shell("unzip -tqq " + shell_quote(area_ / name) + " >/dev/null 2>&1"), 0) << name;

  // Each archive: the description, the comment, and at most one adder run;
  // an unchanged comment leaves the adder's command as it always was.
  const std::string want =
      "pkunzip.exe -o BOTH.ZIP file_id.diz\n"
      "pkunzip.exe -z BOTH.ZIP comment.$$$\n"
      "pkzip.exe -a BOTH.ZIP file_id.diz -z comment.$$$\n"
      "pkunzip.exe -o DIZONLY.ZIP file_id.diz\n"
      "pkunzip.exe -z DIZONLY.ZIP comment.$$$\n"
      "pkzip.exe -a DIZONLY.ZIP file_id.diz\n"
      "pkunzip.exe -o EMPTIED.ZIP file_id.diz\n"
      "pkunzip.exe -z EMPTIED.ZIP comment.$$$\n"
      "pkzip.exe -z EMPTIED.ZIP comment.$$$\n"
      "pkunzip.exe -o EOF.ZIP file_id.diz\n"
      "pkunzip.exe -z EOF.ZIP comment.$$$\n"
      "pkzip.exe -z EOF.ZIP comment.$$$\n"
      "pkunzip.exe -o LONG.ZIP file_id.diz\n"
      "pkunzip.exe -z LONG.ZIP comment.$$$\n"
      "pkzip.exe -z LONG.ZIP comment.$$$\n"
      "pkunzip.exe -o NODIZ.ZIP file_id.diz\n"
      "pkunzip.exe -z NODIZ.ZIP comment.$$$\n"
      "pkzip.exe -z NODIZ.ZIP comment.$$$\n";
  EXPECT_EQ(by_archive(log()), by_archive(want));

  // The second run finds nothing to change: the adder puts the
  // descriptions back unchanged, with the plain command.
  fs::remove(drive_ / "log");
  std::map<std::string, std::string> after;
  for (const auto& e : fs::directory_iterator(area_.path()))
    if (e.path().extension() == ".ZIP") after[e.path()] = read_file(e.path());
  ASSERT_EQ(dizscrub(area_.path(), {"*.ZIP"}, drive_.path()).status, 0);
  for (const auto& [path, bytes] : after) EXPECT_TRUE(read_file(path) == bytes) << path;
  EXPECT_EQ(log().find("pkzip.exe -z"), std::string::npos) << log();
  EXPECT_EQ(log().find("-z comment.$$$"), std::string::npos) << log();
}

// A board's word file with the rules real advertising needs: sections,
// tidy, strip-block, a pattern, an entry typed in UTF-8 and untouched. The
// dry run shows the CP437 pieces as Unicode in a UTF-8 locale and as their
// bytes otherwise; the run takes out the frames and blank lines around what
// goes, empties a comment left with its frame alone, and leaves an archive
// whose texts lose nothing unrewritten, byte for byte, without an adder run.
TEST_F(logged_drive, board_rules_take_the_whole_advertisement) {
  write_file(config_ / "tags",
             "comments\ntidy\nuntouched\n"
             "strip Downloaded from\n"
             "strip \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93\n"  // light to dark shade, in UTF-8
             "[comments]\n"
             "strip-block Sysop:\n"
             "strip-pattern ^\\s*\\(?\\d{3}\\)?[- ]?\\d{3}-\\d{4}\\s*$\n"
             "[descriptions]\n"
             "strip-word BBS\n");
  make_zip(
      "AD.ZIP",
      {{"FILE_ID.DIZ",
        "Tool 1.0\r\n\r\n\xC9\xCD\xCD\xBB\r\n\xBA Downloaded from X \xBA\r\n\xC8\xCD\xCD\xBC\r\n"
        "\r\nMore\r\n\xB0\xB1\xB2 The Vault \xB2\xB1\xB0\r\n"}},
      "Call our BBS\r\n\r\n(555) 123-4567\r\n\r\nThe Lighthouse\r\nSysop: Joe\r\n");
  make_zip("FRAMES.ZIP", {{"FILE_ID.DIZ", "Tool\r\n"}},
           "\xDA\xC4\xC4\xBF\r\n\xB3 Sysop: Joe \xB3\r\n\xC0\xC4\xC4\xD9\r\n");
  const std::string sauce = "Art pack\nby Joe\n\x1aSAUCE00 Art pack";
  make_zip("SAUCE.ZIP", {{"FILE_ID.DIZ", sauce}}, "=====\r\n");
  std::map<std::string, std::string> before;
  for (const char* name : {"AD.ZIP", "FRAMES.ZIP", "SAUCE.ZIP"})
    before[name] = read_file(area_ / name);

  const env_setting tags("DIZSCRUB_TAGS", config_ / "tags");
  e2e::run_result dry;
  {
    const env_setting locale("LC_ALL", "C.UTF-8");
    dry = dizscrub(area_.path(), {"--dry-run", "*.ZIP"}, drive_.path());
  }
  ASSERT_EQ(dry.status, 0) << dry.errors;
  const std::map<std::string, std::string> listed = [&] {
    std::map<std::string, std::string> by;
    std::string* at = nullptr;
    for (std::size_t i = 0; i < dry.output.size();) {
      const std::size_t lf = dry.output.find('\n', i);
      const std::string line = dry.output.substr(i, lf + 1 - i);
      i = lf + 1;
      if (line.ends_with(".ZIP\n"))
        at = &by[line.substr(0, line.size() - 1)];
      else if (at && line.starts_with("- "))
        *at += line;
    }
    return by;
  }();
  EXPECT_EQ(
      listed.at("AD.ZIP"),
      "- \xE2\x95\x94\xE2\x95\x90\xE2\x95\x90\xE2\x95\x97\n"
      "- \xE2\x95\x91 Downloaded from X \xE2\x95\x91\n"
      "- \xE2\x95\x9A\xE2\x95\x90\xE2\x95\x90\xE2\x95\x9D\n"
      "- \n"
      "- \xE2\x96\x91\xE2\x96\x92\xE2\x96\x93 The Vault \xE2\x96\x93\xE2\x96\x92\xE2\x96\x91\n"
      "- comment: \n"
      "- comment: (555) 123-4567\n"
      "- comment: \n"
      "- comment: The Lighthouse\n"
      "- comment: Sysop: Joe\n");
  EXPECT_EQ(listed.at("FRAMES.ZIP"),
            "- comment: \xE2\x94\x8C\xE2\x94\x80\xE2\x94\x80\xE2\x94\x90\n"
            "- comment: \xE2\x94\x82 Sysop: Joe \xE2\x94\x82\n"
            "- comment: \xE2\x94\x94\xE2\x94\x80\xE2\x94\x80\xE2\x94\x98\n");
  EXPECT_EQ(listed.at("SAUCE.ZIP"), "");
  EXPECT_TRUE(dry.output.find("\n3 archives visited, 3 with a description, 2 would change, "
                              "13 pieces dropped, 8 of them from comments; words from ") !=
              std::string::npos)
      << dry.output;
  {
    const env_setting locale("LC_ALL", "C");
    const e2e::run_result raw = dizscrub(area_.path(), {"--dry-run", "*.ZIP"}, drive_.path());
    // C9h and the first CDh start no UTF-8 character and are escaped; the
    // second CDh and BBh happen to make one.
    EXPECT_NE(raw.output.find("\n- \\xC9\\xCD\xCD\xBB\n"), std::string::npos) << raw.output;
  }
  fs::remove(drive_ / "log");

  ASSERT_EQ(dizscrub(area_.path(), {"*.ZIP"}, drive_.path()).status, 0);
  EXPECT_EQ(member("AD.ZIP", "FILE_ID.DIZ"), "Tool 1.0\r\n\r\nMore\r\n");
  EXPECT_EQ(comment("AD.ZIP"), "Call our BBS\r\n") << "strip-word BBS is for descriptions";
  EXPECT_EQ(comment("FRAMES.ZIP"), "");
  EXPECT_EQ(member("FRAMES.ZIP", "FILE_ID.DIZ"), "Tool\r\n");
  EXPECT_TRUE(read_file(area_ / "SAUCE.ZIP") == before.at("SAUCE.ZIP"));
  for (const char* name : {"AD.ZIP", "FRAMES.ZIP", "SAUCE.ZIP"})
    EXPECT_EQ(run_shell("unzip -tqq " + shell_quote(area_ / name) + " >/dev/null 2>&1"), 0) << name;
  const std::string want =
      "pkunzip.exe -o AD.ZIP file_id.diz\n"
      "pkunzip.exe -z AD.ZIP comment.$$$\n"
      "pkzip.exe -a AD.ZIP file_id.diz -z comment.$$$\n"
      "pkunzip.exe -o FRAMES.ZIP file_id.diz\n"
      "pkunzip.exe -z FRAMES.ZIP comment.$$$\n"
      "pkzip.exe -z FRAMES.ZIP comment.$$$\n"
      "pkunzip.exe -o SAUCE.ZIP file_id.diz\n"
      "pkunzip.exe -z SAUCE.ZIP comment.$$$\n";
  EXPECT_EQ(by_archive(log()), by_archive(want));

  // A second run finds every text untouched and rewrites nothing.
  fs::remove(drive_ / "log");
  std::map<std::string, std::string> after;
  for (const char* name : {"AD.ZIP", "FRAMES.ZIP", "SAUCE.ZIP"})
    after[name] = read_file(area_ / name);
  ASSERT_EQ(dizscrub(area_.path(), {"*.ZIP"}, drive_.path()).status, 0);
  for (const auto& [name, bytes] : after) EXPECT_TRUE(read_file(area_ / name) == bytes) << name;
  EXPECT_EQ(log().find("pkzip.exe"), std::string::npos) << log();
}

// Without the setting nothing of the comment is read or written, and
// --tags shows the setting when it is there.
TEST_F(logged_drive, off_by_default) {
  make_zip("BOTH.ZIP", {{"FILE_ID.DIZ", tagged_diz}}, "Distributed by X\r\n");
  write_file(config_ / "plain", "strip Distributed by\n");
  {
    const env_setting tags("DIZSCRUB_TAGS", config_ / "plain");
    ASSERT_EQ(dizscrub(area_.path(), {"*.ZIP"}, drive_.path()).status, 0);
    EXPECT_EQ(dizscrub(area_.path(), {"--tags"}).output.find("comments"), std::string::npos);
  }
  EXPECT_EQ(log(),
            "pkunzip.exe -o BOTH.ZIP file_id.diz\n"
            "pkzip.exe -a BOTH.ZIP file_id.diz\n");
  EXPECT_EQ(comment("BOTH.ZIP"), "Distributed by X\r\n");
  EXPECT_FALSE(fs::exists(area_ / "comment.$$$"));
  const env_setting tags("DIZSCRUB_TAGS", config_ / "tags");
  const std::string listing = dizscrub(area_.path(), {"--tags"}).output;
  EXPECT_NE(listing.find("\ncomments\n"), std::string::npos) << listing;
}

// The comment file is a work file of a comments run: a run does not start
// while it holds an archive, and an archive under its name is not visited.
TEST_F(logged_drive, comment_file_is_a_work_file) {
  make_zip("comment.$$$", {{"FILE_ID.DIZ", tagged_diz}}, "Distributed by X\r\n");
  const env_setting tags("DIZSCRUB_TAGS", config_ / "tags");
  const e2e::run_result r = dizscrub(area_.path(), {"*.*"}, drive_.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.errors.find("comment.$$$ in the current directory is an archive"), std::string::npos)
      << r.errors;
  EXPECT_FALSE(fs::exists(drive_ / "log"));
}

// The combined adder run fails for a reason that is not the comment: the
// description alone fails the same way, and the sysop reads that once.
TEST_F(logged_drive, combined_run_failing_for_the_archive_says_it_once) {
  make_zip("RO.ZIP", {{"FILE_ID.DIZ", tagged_diz}}, "Distributed by X\r\nkeep\r\n");
  const std::string before = read_file(area_ / "RO.ZIP");
  ASSERT_EQ(chmod((area_ / "RO.ZIP").c_str(), 0444), 0);
  const env_setting tags("DIZSCRUB_TAGS", config_ / "tags");
  const e2e::run_result r = dizscrub(area_.path(), {"*.ZIP"}, drive_.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(log(),
            "pkunzip.exe -o RO.ZIP file_id.diz\n"
            "pkunzip.exe -z RO.ZIP comment.$$$\n"
            "pkzip.exe -a RO.ZIP file_id.diz -z comment.$$$\n"
            "pkzip.exe -a RO.ZIP file_id.diz\n");
  EXPECT_EQ(r.errors.substr(r.errors.find("pkzip.exe")),
            "pkzip.exe: RO.ZIP: archive is read-only, not changed\n");
  EXPECT_EQ(read_file(area_ / "RO.ZIP"), before);
}

// An extractor that leaves the comment file readable to others: like the
// description, it is closed to them before it takes the new comment.
TEST_F(logged_drive, comment_file_left_readable_is_closed_to_others) {
  write_script(drive_ / "dos/pkunzip.exe", shell_quote(shipped + "/dos/pkunzip.exe") +
                                               " \"$@\" || exit\n"
                                               "[ \"$1\" != -z ] || chmod 644 \"$3\"\n");
  make_zip("BOTH.ZIP", {{"FILE_ID.DIZ", tagged_diz}}, "Distributed by X\r\nkeep\r\n");
  const env_setting tags("DIZSCRUB_TAGS", config_ / "tags");
  const e2e::run_result r = dizscrub(area_.path(), {"*.ZIP"}, drive_.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.errors.find("dizscrub:"), std::string::npos) << r.errors;
  EXPECT_EQ(comment("BOTH.ZIP"), "keep\r\n");
  struct stat st {};
  ASSERT_EQ(stat((area_ / "comment.$$$").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Archivers that do not know -z, and a comment file the run must not use:
// the archive's comment stays, one line says why, and the description goes
// back with the plain command.
TEST(comments, stand_in_archivers_and_comment_files_not_used) {
  const std::string taken_out =
      "pkunzip.exe -o TOOL.ZIP file_id.diz\n"
      "pkunzip.exe -z TOOL.ZIP comment.$$$\n";
  const std::string plain_add = "pkzip.exe -a TOOL.ZIP file_id.diz\n";
  struct stand_in {
    const char* label;
    const char* z_command;  // what the extractor does for -z; none: a usage error
    std::string want_log;
    const char* why;
  } cases[] = {
      {"extractor without -z", nullptr, taken_out + plain_add, "the extractor did not take it out"},
      {"adder without -z", "head -n 1 \"$2\" > \"$3\"",
       taken_out + "pkzip.exe -a TOOL.ZIP file_id.diz -z comment.$$$\n" + plain_add,
       "the adder did not take the new one; the description goes back alone"},
      {"comment file with a second name", "head -n 1 \"$2\" > \"$3\"; ln -f \"$3\" ../second",
       taken_out + plain_add, "comment.$$$ has 2 names (hard links), so it is not the run's own"},
      {"comment too long", "head -c 65536 /dev/zero > \"$3\"", taken_out + plain_add,
       "comment.$$$ is longer than a comment may be"},
      {"comment file left over", "exit 0", taken_out + plain_add,
       "the extractor did not take it out"},
  };
  for (const stand_in& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir top, drive, config;
    const std::string area = top / "area";
    fs::create_directories(area);
    fs::create_directories(drive / "dos");
    const std::string log = drive / "log";
    // An "archive" is a text file holding its description; its comment,
    // where the extractor knows -z, is its first line.
    write_script(drive / "dos/pkunzip.exe",
                 "umask 077\necho \"${0##*/} $*\" >> " + shell_quote(log) +
                     "\n"
                     "case $1 in\n"
                     "  -o) cp \"$2\" file_id.diz;;\n" +
                     (c.z_command ? "  -z) " + std::string(c.z_command) + ";;\n" : "") +
                     "  *) echo \"usage: pkunzip.exe -o ARCHIVE NAME\" >&2; exit 2;;\n"
                     "esac\n");
    write_script(drive / "dos/pkzip.exe",
                 "echo \"${0##*/} $*\" >> " + shell_quote(log) +
                     "\n"
                     "[ \"$1\" = -a ] && [ $# = 3 ] || { echo usage >&2; exit 2; }\n"
                     "cat file_id.diz > \"$2\"\n");
    write_file(area + "/TOOL.ZIP", "Distributed by X\r\nTool 1.0\r\n");
    // A comment file from an earlier archive, which must not be taken for
    // this one's.
    write_file(area + "/comment.$$$", "Distributed by X\r\n");
    chmod((area + "/comment.$$$").c_str(), 0600);
    write_file(config / "tags", "comments\nstrip Distributed by\n");
    const env_setting tags("DIZSCRUB_TAGS", config / "tags");
    const e2e::run_result r = dizscrub(area, {"*.ZIP"}, drive.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(log), c.want_log);
    EXPECT_EQ(read_file(area + "/TOOL.ZIP"), "Tool 1.0\r\n") << "the description went back";
    std::size_t ours = 0;
    for (std::size_t at = r.errors.find("dizscrub: "); at != std::string::npos;
         at = r.errors.find("dizscrub: ", at + 1))
      ++ours;
    EXPECT_EQ(ours, 1u) << r.errors;
    EXPECT_NE(
        r.errors.find("dizscrub: TOOL.ZIP: the comment is left as it was: " + std::string(c.why)),
        std::string::npos)
        << r.errors;
  }
}

}  // namespace
