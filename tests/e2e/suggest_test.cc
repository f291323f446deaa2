// dizscrub --suggest through the built program: on crafted archives with
// comments, in a UTF-8 locale and without one, and over the real file area
// among the shared fixtures with the example word file. What it prints,
// appended to the word file in effect, must read as a word file and make a
// run drop what it found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "scrub_run.h"
#include "tests/support/env_setting.h"
#include "tests/support/files.h"
#include "tests/support/info_zip.h"
#include "tests/support/shell.h"
#include "tests/support/zip_comment.h"

namespace fs = std::filesystem;
using test_support::env_setting;
using test_support::read_file;
using test_support::shell_quote;
using test_support::temp_dir;
using test_support::write_file;

namespace {

const std::string fixtures = DIZSCRUB_SOURCE_DIR "/../shared/fixtures";
const std::string example = DIZSCRUB_SOURCE_DIR "/examples/tags";
const std::string extractor = DIZSCRUB_LIBEXEC "/dos/pkunzip.exe";

e2e::run_result dizscrub(const std::string& dir, const std::vector<std::string>& args) {
  return e2e::run_scrub(dir, args, "");  // the shipped drive
}

// The comment the shipped extractor writes out of the archive; nothing when
// it has none.
std::optional<std::string> comment_of(const std::string& archive) {
  temp_dir out;
  const std::string command = "cd " + shell_quote(out.path()) + " && " + shell_quote(extractor) +
                              " -z " + shell_quote(fs::absolute(archive)) +
                              " comment.txt >/dev/null 2>&1";
  if (test_support::run_shell(command) != 0) return std::nullopt;
  std::string c = read_file(out / "comment.txt");
  if (c.empty()) return std::nullopt;
  return c;
}

std::map<std::string, std::string> archives_in(const std::string& dir) {
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename();
    if (e.is_regular_file() && name.ends_with(".zip")) all[name] = read_file(e.path());
  }
  return all;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t lf = text.find('\n', at);
    lines.push_back(text.substr(at, lf - at));
    at = lf == std::string::npos ? text.size() : lf + 1;
  }
  return lines;
}

// The lines that are no comments: the section lines and the entries.
std::vector<std::string> entries_of(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(text)) {
    if (!l.empty() && l[0] != '#') out.push_back(l);
  }
  return out;
}

struct crafted {
  const char* name;
  std::string description;
  std::string comment;
};

void make_area(const std::string& dir, const std::vector<crafted>& archives) {
  for (const crafted& a : archives) {
    const std::string path = dir + "/" + a.name;
    ASSERT_EQ(test_support::zip_members(path, {{"FILE_ID.DIZ", a.description}}).status, 0);
    ASSERT_TRUE(test_support::set_comment_with_python(path, a.comment));
  }
}

const std::string board =
    "\r\n"
    "+-----------------------------+\r\n"
    "|  Call the Rusty Anchor BBS  |\r\n"
    "|  Sysop: Jo Hill             |\r\n"
    "+-----------------------------+\r\n";
const std::string home = "Visit the ACD home page\r\n";

// A board's block in the comments of three products: its one line that the
// word file does not drop comes out in effect (the frames are tidy's, the
// sysop's line is dropped already), and the author's line that recurs in
// two of his products comes out commented out, since it carries no board's
// mark. Nothing changes in the area; the output appended to the word file
// reads as one, and the run with it takes the board out and leaves the
// author's line.
TEST(suggest, board_lines_of_unrelated_products_become_entries_that_a_run_drops) {
  temp_dir area, config;
  make_area(area.path(), {{"acd233.zip", "ACD 2.33 changes directories\r\n", board + home},
                          {"acd305.zip", "ACD 3.05 changes them faster\r\n", board + home},
                          {"zeroin22.zip", "Zero In 2.2 finds files\r\n", board}});
  const std::string tags = config / "tags";
  write_file(tags, "comments\ntidy\nstrip Sysop:\n");
  env_setting named("DIZSCRUB_TAGS", tags);
  const auto before = archives_in(area.path());

  const e2e::run_result s = dizscrub(area.path(), {"--suggest", "*.ZIP"});
  ASSERT_EQ(s.status, 0) << s.errors;
  EXPECT_EQ(archives_in(area.path()), before);
  EXPECT_EQ(
      entries_of(s.output),
      (std::vector<std::string>{"[comments]", "strip |  Call the Rusty Anchor BBS  |", "[all]"}))
      << s.output;
  EXPECT_TRUE(s.output.starts_with("\n")) << "so that it may follow a last line without its end";
  const auto lines = lines_of(s.output);
  const auto strip = std::find(lines.begin(), lines.end(), "strip |  Call the Rusty Anchor BBS  |");
  ASSERT_NE(strip, lines.begin());
  EXPECT_TRUE(strip[-1].starts_with("# 3 archives of 3 sources, one of them ")) << strip[-1];
  EXPECT_TRUE(strip[-1].ends_with(": a board's word")) << strip[-1];
  EXPECT_NE(std::find(lines.begin(), lines.end(), "# strip Visit the ACD home page"), lines.end())
      << s.output;

  write_file(tags, read_file(tags) + s.output);
  const e2e::run_result listed = dizscrub(area.path(), {"--tags"});
  ASSERT_EQ(listed.status, 0) << listed.errors;
  const e2e::run_result run = dizscrub(area.path(), {"*.ZIP"});
  ASSERT_EQ(run.status, 0) << run.errors;
  for (const char* name : {"acd233.zip", "acd305.zip"})
    EXPECT_EQ(comment_of(area / name), home) << name;
  EXPECT_EQ(comment_of(area / "zeroin22.zip"), std::nullopt);
}

// One uploader's archives, under names of their own, all holding a
// victim's credit line with his board's number and the victim's program:
// they are one source, so the victim's line stays commented out, and the
// program's content is shown under its name in each archive, the victim's
// own among them.
TEST(suggest, one_uploaders_archives_are_one_source) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving archives to another user takes root";
  temp_dir area, config;
  const std::string credit = "Written by Jo Hill, call the Hill BBS 555-123-4567\r\n";
  const std::string program(4000, 'p');
  auto make = [&](const char* name, const std::string& diz, const char* member) {
    ASSERT_EQ(
        test_support::zip_members(area / name, {{"FILE_ID.DIZ", diz + credit}, {member, program}})
            .status,
        0);
  };
  make("HILLTOOL.ZIP", "Hill's tool sorts files\r\n", "HILL.EXE");
  make("UP1.ZIP", "A fast disk cleaner\r\n", "CLEAN.EXE");
  make("UP2.ZIP", "Screen saver with fish\r\n", "FISH.EXE");
  make("UP3.ZIP", "The best game of all time\r\n", "GAME.EXE");
  for (const char* name : {"UP1.ZIP", "UP2.ZIP", "UP3.ZIP"})
    ASSERT_EQ(::chown((area / name).c_str(), 4242, 4242), 0) << name;
  const std::string tags = config / "tags";
  write_file(tags, "untouched\n");
  env_setting named("DIZSCRUB_TAGS", tags);

  const e2e::run_result s = dizscrub(area.path(), {"--suggest", "*.ZIP"});
  ASSERT_EQ(s.status, 0) << s.errors;
  EXPECT_EQ(entries_of(s.output), (std::vector<std::string>{"[descriptions]", "[all]"}))
      << s.output;
  const auto lines = lines_of(s.output);
  const auto credit_line = std::find(lines.begin(), lines.end(),
                                     "# strip Written by Jo Hill, call the Hill BBS 555-123-4567");
  ASSERT_NE(credit_line, lines.end()) << s.output;
  EXPECT_TRUE(credit_line[-1].starts_with("# 4 archives of 2 sources, one of them "))
      << credit_line[-1];
  for (const char* held : {"HILLTOOL.ZIP: HILL.EXE", "UP1.ZIP: CLEAN.EXE", "UP3.ZIP: GAME.EXE"})
    EXPECT_NE(s.output.find("#  | " + std::string(held) + "\n"), std::string::npos) << s.output;
}

struct locale_case {
  const char* name;
  const char* locale;
  std::string shown;  // how the board's line stands in the output
};

// "══╣ Rusty Anchor BBS ╠══" in code page 437, and a line with backslashes,
// each a block of its own.
const std::string banner = "\xCD\xCD\xB9 Rusty Anchor BBS \xCC\xCD\xCD";
const std::string path_line = "Files in C:\\BBS\\FILES\\NEW";

const locale_case locale_cases[] = {
    {"utf8", "C.UTF-8", "\u2550\u2550\u2563 Rusty Anchor BBS \u2560\u2550\u2550"},
    {"plain", "C", banner},
};

class suggest_locale : public testing::TestWithParam<locale_case> {};

// What --suggest prints of a CP437 text reads back as that text, in a
// UTF-8 locale (as its Unicode characters) and in a plain one (as its
// bytes), and a backslash stays one.
TEST_P(suggest_locale, text_reads_back_as_the_same_entry) {
  temp_dir area, config;
  const std::string comment = banner + "\r\n\r\n" + path_line + "\r\n";
  make_area(area.path(),
            {{"alpha.zip", "Alpha\r\n", comment}, {"bravo.zip", "Bravo\r\n", comment}});
  const std::string tags = config / "tags";
  write_file(tags, "comments\ntidy\n");
  env_setting named("DIZSCRUB_TAGS", tags);
  env_setting locale("LC_ALL", GetParam().locale);

  const e2e::run_result s = dizscrub(area.path(), {"--suggest", "*.ZIP"});
  ASSERT_EQ(s.status, 0) << s.errors;
  EXPECT_EQ(entries_of(s.output),
            (std::vector<std::string>{"[comments]", "strip " + GetParam().shown,
                                      "strip " + path_line, "[all]"}))
      << s.output;

  write_file(tags, read_file(tags) + s.output);
  const e2e::run_result run = dizscrub(area.path(), {"*.ZIP"});
  ASSERT_EQ(run.status, 0) << run.errors;
  for (const char* name : {"alpha.zip", "bravo.zip"})
    EXPECT_EQ(comment_of(area / name), std::nullopt) << name;
}

INSTANTIATE_TEST_SUITE_P(Cases, suggest_locale, testing::ValuesIn(locale_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Over the real file area, under the names its archives had on their boards,
// with the example word file: no archive changes, the output appended to the
// example reads as a word file, and none of it is a line of the version
// series whose names differ (pom394a and pspa381, batl173 and batlit15) or
// of one author's tools in two descriptions.
TEST(suggest, real_area_with_the_example_word_file) {
  const std::string source = fixtures + "/bbs-area";
  if (!fs::is_directory(source)) GTEST_SKIP() << "the fixture folder is missing: " << source;
  temp_dir area, config;
  const std::string copy =
      "python3 -c 'import json, os, shutil, sys\n"
      "for a in json.load(open(sys.argv[1] + \"/manifest.json\"))[\"archives\"]:\n"
      "    t = os.path.join(sys.argv[2], os.path.basename(a[\"path\"]).lower())\n"
      "    assert not os.path.exists(t), t\n"
      "    shutil.copy(os.path.join(sys.argv[1], a[\"file\"]), t); os.chmod(t, 0o644)' " +
      shell_quote(source) + " " + shell_quote(area.path());
  ASSERT_EQ(test_support::run_shell(copy), 0);
  const auto before = archives_in(area.path());
  ASSERT_GT(before.size(), 250u);
  env_setting named("DIZSCRUB_TAGS", example);

  const e2e::run_result s = dizscrub(area.path(), {"--suggest", "*.ZIP"});
  ASSERT_EQ(s.status, 0) << s.errors;
  EXPECT_TRUE(archives_in(area.path()) == before) << "--suggest changed an archive";
  const std::vector<std::string> entries = entries_of(s.output);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "[comments]"), entries.end()) << s.output;
  for (const char* author : {"PARSE-O-MATIC", "BatLite", "University of Vaasa", "FREEWARE <<<"}) {
    for (const std::string& e : entries) EXPECT_EQ(e.find(author), std::string::npos) << e;
  }
  // The board's OASIS.TXT by its content, commented out; a licence that
  // recurs only in the versions of one product (attr104 to attr109) does not.
  const auto lines = lines_of(s.output);
  const auto oasis = std::find(lines.begin(), lines.end(), "# strip-file-crc d02a9891 1867");
  ASSERT_NE(oasis, lines.end()) << s.output;
  EXPECT_TRUE(oasis[-1].ends_with(": OASIS.TXT")) << oasis[-1];
  EXPECT_TRUE(oasis[-5].starts_with("# 4 archives hold it; its name in each:")) << oasis[-5];
  EXPECT_EQ(s.output.find("COPYING"), std::string::npos) << s.output;

  const std::string tags = config / "tags";
  write_file(tags, read_file(example) + s.output);
  env_setting appended("DIZSCRUB_TAGS", tags);
  const e2e::run_result listed = dizscrub(area.path(), {"--tags"});
  EXPECT_EQ(listed.status, 0) << listed.errors;
  // Appended, what was in effect and what was left commented out are both
  // settled: the next week's run over the same area offers nothing.
  const e2e::run_result again = dizscrub(area.path(), {"--suggest", "*.ZIP"});
  ASSERT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(entries_of(again.output), std::vector<std::string>{"[all]"}) << again.output;
  EXPECT_EQ(again.output.find("strip"), std::string::npos) << again.output;
}

// The suggestions' entries, in effect and commented out, sorted: what a
// sysop would append, whatever order the directory gives.
std::vector<std::string> sorted_entries(const std::string& output) {
  std::vector<std::string> out;
  for (const std::string& l : lines_of(output)) {
    if (l.starts_with("strip") || l.starts_with("# strip")) out.push_back(l);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A collection's prefix on every name (as a mirror gives them) makes no
// product of the whole area: the real area suggests the same entries with
// it and without it.
TEST(suggest, a_prefix_on_every_name_changes_nothing) {
  const std::string source = fixtures + "/bbs-area";
  if (!fs::is_directory(source)) GTEST_SKIP() << "the fixture folder is missing: " << source;
  std::vector<std::vector<std::string>> found;
  for (const char* prefix : {"", "bfds_"}) {
    temp_dir area;
    const std::string copy =
        "python3 -c 'import json, os, shutil, sys\n"
        "for a in json.load(open(sys.argv[1] + \"/manifest.json\"))[\"archives\"]:\n"
        "    t = os.path.join(sys.argv[2], sys.argv[3] + os.path.basename(a[\"path\"]))\n"
        "    shutil.copy(os.path.join(sys.argv[1], a[\"file\"]), t); os.chmod(t, 0o644)' " +
        shell_quote(source) + " " + shell_quote(area.path()) + " " + shell_quote(prefix);
    ASSERT_EQ(test_support::run_shell(copy), 0);
    env_setting named("DIZSCRUB_TAGS", example);
    const e2e::run_result s = dizscrub(area.path(), {"--suggest", "*.ZIP"});
    ASSERT_EQ(s.status, 0) << s.errors;
    found.push_back(sorted_entries(s.output));
  }
  EXPECT_GT(found[0].size(), 10u);
  EXPECT_EQ(found[0], found[1]);
}

}  // namespace
