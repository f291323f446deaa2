// The word file, --tags and --dry-run through the built program: with the
// shipped archivers on archives made by Info-ZIP zip and on the real file
// area among the shared fixtures, and with stand-in archivers that log what
// they were given where nothing may run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/printable.h"
#include "scrub_run.h"
#include "tests/support/env_setting.h"
#include "tests/support/files.h"
#include "tests/support/info_zip.h"
#include "tests/support/shell.h"

namespace fs = std::filesystem;
using test_support::env_setting;
using test_support::read_file;
using test_support::shell_quote;
using test_support::temp_dir;
using test_support::write_file;
using test_support::write_script;

namespace {

const std::string bbs_area = DIZSCRUB_SOURCE_DIR "/../shared/fixtures/bbs-area";
const std::string extractor = DIZSCRUB_LIBEXEC "/dos/pkunzip.exe";

bool is_work_file(const std::string& name) { return name == "file_id.diz" || name == "temp.$$$"; }

// The bytes of every archive in a directory, by name.
std::map<std::string, std::string> archives_in(const std::string& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (e.is_regular_file() && !is_work_file(name)) all[name] = read_file(e.path());
  }
  return all;
}

// The description that the shipped extractor takes out of the archive, as
// the run gets it; nothing when none comes out.
std::optional<std::string> description_of(const std::string& archive) {
  temp_dir out;
  const std::string command = "cd " + shell_quote(out.path()) + " && " + shell_quote(extractor) +
                              " -o " + shell_quote(fs::absolute(archive)) +
                              " file_id.diz >/dev/null 2>&1";
  if (test_support::run_shell(command) != 0 || !fs::is_regular_file(out / "file_id.diz"))
    return std::nullopt;
  return read_file(out / "file_id.diz");
}

// The pieces of a description as the rewrite reads them: the text up to a
// 1Ah, carriage returns left out, cut after each line feed and every 79 bytes.
std::vector<std::string> pieces_of(const std::string& bytes) {
  std::vector<std::string> pieces;
  std::string cur;
  for (char c : bytes) {
    if (c == '\x1a') break;
    if (c == '\r') continue;
    cur += c;
    if (c == '\n' || cur.size() == 79) pieces.push_back(std::exchange(cur, {}));
  }
  if (!cur.empty()) pieces.push_back(cur);
  return pieces;
}

// The pieces of before that after does not hold; after is before with some
// pieces left out, and equal pieces are judged alike, so the first match is
// the right one.
std::vector<std::string> dropped_between(const std::string& before, const std::string& after) {
  const std::vector<std::string> b = pieces_of(before), a = pieces_of(after);
  std::vector<std::string> dropped;
  std::size_t k = 0;
  for (const std::string& p : b) {
    if (k < a.size() && a[k] == p)
      ++k;
    else
      dropped.push_back(p);
  }
  EXPECT_EQ(k, a.size()) << "the rewritten description holds a piece of its own";
  return dropped;
}

// A piece as the listing shows it: no line feed at its end, escaped as
// everything printed from an archive.
std::string shown(std::string piece) {
  if (!piece.empty() && piece.back() == '\n') piece.pop_back();
  return platform::printable(piece);
}

struct listing {
  std::map<std::string, std::vector<std::string>> archives;  // path -> the "- " lines
  std::string summary;
};

// Reads a dry run's standard output: a path, then its pieces, for each
// archive with a description; then the summary.
listing read_listing(const std::string& output) {
  listing l;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < output.size();) {
    std::size_t lf = output.find('\n', at);
    EXPECT_NE(lf, std::string::npos) << "every line ends in a line feed";
    if (lf == std::string::npos) break;
    lines.push_back(output.substr(at, lf - at));
    at = lf + 1;
  }
  EXPECT_FALSE(lines.empty());
  if (lines.empty()) return l;
  l.summary = lines.back();
  lines.pop_back();
  std::vector<std::string>* current = nullptr;
  for (const std::string& line : lines) {
    if (line.starts_with("- ")) {
      EXPECT_TRUE(current) << "a piece before the first path: " << line;
      if (current) current->push_back(line.substr(2));
    } else {
      EXPECT_FALSE(l.archives.contains(line)) << "listed twice: " << line;
      current = &l.archives[line];
    }
  }
  return l;
}

// The summary line; `words` names the words in effect, as the line ends.
std::string summary(std::size_t visited, std::size_t with, std::size_t change, std::size_t pieces,
                    const std::string& words = "the built-in words") {
  return std::to_string(visited) + (visited == 1 ? " archive" : " archives") + " visited, " +
         std::to_string(with) + " with a description, " + std::to_string(change) +
         " would change, " + std::to_string(pieces) + (pieces == 1 ? " piece" : " pieces") +
         " dropped; " + words;
}

e2e::run_result dizscrub(const std::string& dir, const std::vector<std::string>& args) {
  return e2e::run_scrub(dir, args, "");  // the shipped drive
}

// Over a real file area with the built-in lists, the dry run changes no
// archive, and lists under each archive with a description exactly the
// pieces that a run then drops from it; its summary counts the archives
// that run changes.
TEST(dry_run, lists_what_a_run_drops_in_a_real_file_area) {
  if (!fs::is_directory(bbs_area)) GTEST_SKIP() << "the fixture folder is missing: " << bbs_area;
  temp_dir area;
  for (const auto& e : fs::directory_iterator(bbs_area)) {
    std::string ext = e.path().extension();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!e.is_regular_file() || ext != ".ZIP") continue;
    // The fixtures are read-only; the archives of a file area are not.
    const std::string copy = area / e.path().filename();
    fs::copy_file(e.path(), copy);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
  }
  const std::map<std::string, std::string> before = archives_in(area.path());
  ASSERT_GT(before.size(), 100u);
  std::map<std::string, std::string> diz_before;
  for (const auto& [name, bytes] : before) {
    if (auto diz = description_of(area / name)) diz_before[name] = *diz;
  }

  // The listing shows the pieces' bytes as they are outside a UTF-8 locale.
  const env_setting locale("LC_ALL", "C");
  const e2e::run_result dry = dizscrub(area.path(), {"--dry-run", "*.ZIP"});
  ASSERT_EQ(dry.status, 0) << dry.errors;
  const std::map<std::string, std::string> after_dry = archives_in(area.path());
  ASSERT_EQ(after_dry.size(), before.size());
  for (const auto& [name, bytes] : before)
    EXPECT_TRUE(after_dry.at(name) == bytes) << name << " changed in the dry run";

  const e2e::run_result real = dizscrub(area.path(), {"*.ZIP"});
  ASSERT_EQ(real.status, 0) << real.errors;
  std::map<std::string, std::vector<std::string>> dropped;
  std::size_t pieces = 0, changed = 0;
  for (const auto& [name, bytes] : before) {
    const std::string now = read_file(area / name);
    changed += now != bytes;
    auto it = diz_before.find(name);
    if (it == diz_before.end()) {
      EXPECT_TRUE(now == bytes) << name << " has no description but changed";
      continue;
    }
    std::vector<std::string>& d = dropped[name];
    const std::string diz_now = description_of(area / name).value();
    for (const std::string& p : dropped_between(it->second, diz_now)) d.push_back(shown(p));
    pieces += d.size();
    // A description that changed with no piece dropped says what changed.
    if (d.empty() && diz_now != it->second)
      d.push_back(
          "no piece dropped: the description's line ends become CR LF and nothing from a 1Ah on "
          "stays");
  }
  EXPECT_GT(pieces, 0u) << "the area holds pieces that the built-in words drop";

  const listing l = read_listing(dry.output);
  EXPECT_EQ(l.archives, dropped);
  EXPECT_EQ(l.summary, summary(before.size(), diz_before.size(), changed, pieces));
}

class word_file_run : public ::testing::Test {
 protected:
  void make_zip(const std::string& archive,
                const std::vector<std::pair<std::string, std::string>>& members) {
    const test_support::zip_run zip = test_support::zip_members(area_ / archive, members);
    ASSERT_EQ(zip.status, 0) << zip.command;
  }

  temp_dir area_, config_;
  const std::string words_ = config_ / "tags";
};

const std::string board_diz =
    "Behemoth ships 2.0\r\n"
    "Passed by Moth BBS\r\n"
    "[MOTH]\r\n"
    "Mothra returns\r\n"
    "DISTRIB: Iron Crane\r\n"
    "May be freely distributed\r\n"
    "\x1b[31mRed\x1b[0m Moth \\o/ \x9b"
    "2J \xc2\x9b"
    "2J\r\n"
    "Courier of the north\r\n";

// A sysop's whole-word entries replace the built-in lists: the dry run lists
// what they drop and changes no archive; the run after it drops exactly
// that, and leaves the same work files behind.
TEST_F(word_file_run, dry_run_shows_what_the_run_then_drops) {
  write_file(words_, "# my board\nstrip-word MOTH\nstrip-word DISTRIB\n");
  const env_setting tags("DIZSCRUB_TAGS", words_);
  make_zip("TOOL.ZIP", {{"FILE_ID.DIZ", board_diz}, {"TOOL.EXE", "MZ tool"}});
  const std::string before = read_file(area_ / "TOOL.ZIP");

  // In a UTF-8 locale the pieces' CP437 characters show as themselves (9Bh
  // is the cent sign there, C2h a box piece); in any other, every byte that
  // is no UTF-8 character, the C1 control 9Bh among them, is escaped.
  {
    const env_setting locale("LC_ALL", "C.UTF-8");
    const e2e::run_result utf8 = dizscrub(area_.path(), {"--dry-run", "*.ZIP"});
    EXPECT_NE(utf8.output.find("- \\x1B[31mRed\\x1B[0m Moth \\\\o/ \u00A22J \u252C\u00A22J\n"),
              std::string::npos)
        << utf8.output;
  }
  const env_setting locale("LC_ALL", "C");
  const e2e::run_result dry = dizscrub(area_.path(), {"--dry-run", "*.ZIP"});
  EXPECT_EQ(dry.status, 0) << dry.errors;
  EXPECT_EQ(dry.output,
            "TOOL.ZIP\n"
            "- Passed by Moth BBS\n"
            "- [MOTH]\n"
            "- DISTRIB: Iron Crane\n"
            "- \\x1B[31mRed\\x1B[0m Moth \\\\o/ \\x9B2J \\xC2\\x9B2J\n"
            "1 archive visited, 1 with a description, 1 would change, 4 pieces dropped; words "
            "from " +
                words_ + "\n");
  EXPECT_NE(dry.errors.find("extracted"), std::string::npos)
      << "the extractor's own line goes to standard error";
  EXPECT_TRUE(read_file(area_ / "TOOL.ZIP") == before);
  const std::string diz = read_file(area_ / "file_id.diz"), tmp = read_file(area_ / "temp.$$$");
  struct stat dry_stat;
  ASSERT_EQ(stat((area_ / "file_id.diz").c_str(), &dry_stat), 0);

  const e2e::run_result real = dizscrub(area_.path(), {"*.ZIP"});
  EXPECT_EQ(real.status, 0) << real.errors;
  const std::string cleaned = description_of(area_ / "TOOL.ZIP").value();
  EXPECT_EQ(cleaned,
            "Behemoth ships 2.0\r\nMothra returns\r\nMay be freely distributed\r\n"
            "Courier of the north\r\n");
  std::vector<std::string> dropped;
  for (const std::string& p : dropped_between(board_diz, cleaned)) dropped.push_back(shown(p));
  EXPECT_EQ(read_listing(dry.output).archives.at("TOOL.ZIP"), dropped);

  // The work files are as after the run.
  EXPECT_EQ(read_file(area_ / "file_id.diz"), diz);
  EXPECT_EQ(read_file(area_ / "temp.$$$"), tmp);
  struct stat real_stat;
  ASSERT_EQ(stat((area_ / "file_id.diz").c_str(), &real_stat), 0);
  EXPECT_EQ(real_stat.st_mtim.tv_sec, dry_stat.st_mtim.tv_sec);
}

// What would change: an archive whose description loses a piece, or whose
// line ends the rewrite puts right; not one whose description stays byte
// for byte, nor one without a description.
TEST_F(word_file_run, summary_counts_what_would_change) {
  const std::string reshaped =
      "no piece dropped: the description's line ends become CR LF and nothing from a 1Ah on "
      "stays";
  write_file(words_, "include-defaults\nstrip Rusty Anchor\n");
  const env_setting tags("DIZSCRUB_TAGS", words_);
  make_zip("ANCHOR.ZIP", {{"FILE_ID.DIZ", "Tool\r\nDownloaded from The Rusty Anchor BBS\r\n"}});
  make_zip("TAG.ZIP", {{"FILE_ID.DIZ", "Tool\r\nPassed by Courier\r\n"}});
  make_zip("LF.ZIP", {{"FILE_ID.DIZ", "Tool\nfor sysops\n"}});
  make_zip("SAME.ZIP", {{"FILE_ID.DIZ", "Tool\r\nfor sysops\r\n"}});
  make_zip("NODIZ.ZIP", {{"README.TXT", "Passed by Courier\r\n"}});
  const std::map<std::string, std::string> before = archives_in(area_.path());

  const e2e::run_result dry = dizscrub(area_.path(), {"--dry-run", "*.ZIP"});
  EXPECT_EQ(dry.status, 0) << dry.errors;
  const listing l = read_listing(dry.output);
  EXPECT_EQ(l.archives, (std::map<std::string, std::vector<std::string>>{
                            {"ANCHOR.ZIP", {"Downloaded from The Rusty Anchor BBS"}},
                            {"TAG.ZIP", {"Passed by Courier"}},
                            {"LF.ZIP", {reshaped}},
                            {"SAME.ZIP", {}}}));
  EXPECT_EQ(l.summary, summary(5, 4, 3, 2, "words from " + words_));
  EXPECT_EQ(archives_in(area_.path()), before);

  ASSERT_EQ(dizscrub(area_.path(), {"*.ZIP"}).status, 0);
  std::size_t changed = 0;
  for (const auto& [name, bytes] : archives_in(area_.path())) changed += bytes != before.at(name);
  EXPECT_EQ(changed, 3u) << "the run changed what the dry run said it would";
}

// The run with no word file anywhere keeps the built-in lists.
TEST_F(word_file_run, built_in_lists_without_a_word_file) {
  if (fs::exists("/etc/dizscrub/tags")) GTEST_SKIP() << "this machine has /etc/dizscrub/tags";
  const env_setting config("XDG_CONFIG_HOME", config_.path());  // holds no dizscrub/tags
  make_zip("TOOL.ZIP", {{"FILE_ID.DIZ", "Tool 2.0\r\nPassed by Moth BBS\r\nFor sysops\r\n"}});

  const e2e::run_result tags = dizscrub(area_.path(), {"--tags"});
  EXPECT_EQ(tags.status, 0);
  EXPECT_EQ(tags.output,
            "# built in\nstrip COURIER\nstrip MOTH\nstrip IRONCRANE\nstrip PASSED\n"
            "strip DISTRIB\nstrip TRADE\nstrip .:.\nstrip OLD ANVILS\nkeep RED MARSH\n"
            "keep DEEP WAVE\n");
  EXPECT_FALSE(fs::exists(area_ / "file_id.diz"));

  ASSERT_EQ(dizscrub(area_.path(), {"*.ZIP"}).status, 0);
  EXPECT_EQ(description_of(area_ / "TOOL.ZIP").value(), "Tool 2.0\r\nFor sysops\r\n");
}

// What --tags prints reads back as a word file with the same entries.
TEST_F(word_file_run, tags_listing_is_a_word_file) {
  const std::string mine =
      "keep-word Behemoth\nstrip Downloaded from  the Anchor \ninclude-defaults\n";
  write_file(words_, mine);
  const e2e::run_result first = [&] {
    const env_setting tags("DIZSCRUB_TAGS", words_);
    return dizscrub(area_.path(), {"--tags"});
  }();
  EXPECT_EQ(first.status, 0);
  EXPECT_EQ(first.output.rfind("# from " + words_ +
                                   "\nkeep-word Behemoth\n"
                                   "strip Downloaded from  the Anchor \n"
                                   "# built in, taken in by include-defaults\nstrip COURIER\n",
                               0),
            0u)
      << first.output;

  const std::string again = config_ / "again";
  write_file(again, first.output);
  const env_setting tags("DIZSCRUB_TAGS", again);
  const e2e::run_result second = dizscrub(area_.path(), {"--tags"});
  EXPECT_EQ(second.status, 0);
  auto body = [](const std::string& out) {
    std::string s;
    for (std::size_t at = 0; at < out.size();) {
      std::size_t lf = out.find('\n', at);
      const std::string line = out.substr(at, lf - at);
      if (!line.starts_with("#")) s += line + "\n";
      at = lf + 1;
    }
    return s;
  };
  EXPECT_EQ(body(second.output), body(first.output));
}

// A drive of stand-in archivers: the extractor logs the archive it was
// given and leaves no description; the adder logs that it ran.
struct logging_drive {
  logging_drive() {
    fs::create_directories(root / "dos");
    write_script(root / "dos/pkunzip.exe", "printf '%s\\n' \"$2\" >> '" + log + "'\n");
    write_script(root / "dos/pkzip.exe", "echo adder >> '" + log + "'\n");
  }
  temp_dir root;
  const std::string log = root / "log";
};

// A bad word file refuses the run, the dry run and --tags before anything
// is touched: one line with the file and line, status 1, no archiver run,
// no work file made.
TEST(word_file_refusal, nothing_runs) {
  const logging_drive drive;
  temp_dir area, config;
  write_file(area / "A.ZIP", "PK\x03\x04 an archive");
  write_file(config / "tags", "strip MOTH\n\nstrip-word\n");

  struct refusal_case {
    std::string named;
    std::string line;
  } cases[] = {
      {config / "tags", "dizscrub: " + (config / "tags") + ":3: strip-word without a text\n"},
      {config / "missing",
       "dizscrub: " + (config / "missing") +
           ": cannot read the word file named by DIZSCRUB_TAGS: No such file or directory\n"},
  };
  for (const refusal_case& c : cases) {
    const env_setting tags("DIZSCRUB_TAGS", c.named);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"*.ZIP"}, {"--dry-run", "*.ZIP"}, {"--tags"}}) {
      const e2e::run_result r = e2e::run_scrub(area.path(), args, drive.root.path());
      EXPECT_EQ(r.status, 1) << args[0];
      EXPECT_EQ(r.errors, c.line) << args[0];
      EXPECT_EQ(r.output, "") << args[0];
    }
  }
  EXPECT_FALSE(fs::exists(drive.log)) << read_file(drive.log);
  EXPECT_FALSE(fs::exists(area / "file_id.diz"));
  EXPECT_FALSE(fs::exists(area / "temp.$$$"));
}

// --tags counts only as the sole argument; otherwise the first argument is
// the file specification of a plain run, as always, and a plain run reads
// only that one.
TEST(word_file_options, only_in_their_exact_form) {
  const logging_drive drive;
  temp_dir area;
  write_file(area / "--tags", "x");
  write_file(area / "A.ZIP", "x");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--tags", "x"}, {"A.ZIP", "B.ZIP", "C.ZIP"}}) {
    fs::remove(drive.log);
    const e2e::run_result r = e2e::run_scrub(area.path(), args, drive.root.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.output, "") << args[0];
    EXPECT_EQ(read_file(drive.log), args[0] + "\n") << "a run over " << args[0];
  }
}

// A run with an option takes exactly one file specification: more than one
// is the shell's expansion of an unquoted one, refused in one line before
// anything runs; none is the usage error.
TEST(word_file_options, an_expanded_file_specification_is_refused) {
  const logging_drive drive;
  temp_dir area;
  write_file(area / "A.ZIP", "x");
  write_file(area / "B.ZIP", "x");
  struct misuse_case {
    std::vector<std::string> args;
    std::string example;  // how the line says to quote it
  };
  const misuse_case cases[] = {
      {{"--batch", "A.ZIP", "B.ZIP"}, "--batch"},
      {{"--dry-run", "A.ZIP", "B.ZIP"}, "--dry-run"},
      {{"--suggest", "A.ZIP", "B.ZIP"}, "--suggest"},
      {{"--text", "A.ZIP", "B.ZIP"}, "--text"},
      {{"--batch", "--recursive", "A.ZIP", "B.ZIP"}, "--batch --recursive"},
      {{"--recursive", "A.ZIP", "B.ZIP"}, "--recursive"},
      {{"--recursive", "--suggest", "A.ZIP", "B.ZIP"}, "--suggest --recursive"},
  };
  for (const misuse_case& c : cases) {
    SCOPED_TRACE(c.example);
    fs::remove(drive.log);
    const e2e::run_result r = e2e::run_scrub(area.path(), c.args, drive.root.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, "");
    EXPECT_EQ(r.errors,
              "dizscrub: more than one file specification: the shell expanded it; quote it, as "
              "in dizscrub " +
                  c.example + " '/srv/files/*.ZIP'\n");
    EXPECT_FALSE(fs::exists(drive.log)) << "no archiver ran";
  }
  const std::vector<std::string> usage[] = {{"--batch"},
                                            {"--dry-run"},
                                            {"--suggest"},
                                            {"--text"},
                                            {"--batch", "--recursive"},
                                            {"--recursive"},
                                            {"--dry-run", ""},
                                            {"--recursive", "--batch"}};
  for (const std::vector<std::string>& args : usage) {
    SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
    const e2e::run_result r = e2e::run_scrub(area.path(), args, drive.root.path());
    EXPECT_EQ(r.status, 255) << "the usage error";
    EXPECT_NE(r.output.find("filespec"), std::string::npos);
  }
}

}  // namespace
