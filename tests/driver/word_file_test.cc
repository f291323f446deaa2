/*
 * Checks how the run finds its word file, what it reads from it and which faults stop it. A table
 * row gives an environment, the files to plant and the outcome. The parameterized test builds that
 * layout under a temporary root, puts the root in place of a leading "@" and calls read_run_words
 * once. A refused row ends after its message is compared; an accepted one goes on to the source
 * path and the entries in effect. Rows share no files, so their order does not matter.
 */
#include "driver/word_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

using kind = word_kind;
using namespace std::string_literals;

// Where the word files of a case stand, under a fresh root ("@").
constexpr const char named_file[] = "named";
// These paths must agree with the "@/xdg", "@/home" and "@/etc/tags" strings in the table: the
// reader is expected to add dizscrub/tags to the configuration home and .config/dizscrub/tags to
// the home.
constexpr const char config_file[] = "xdg/dizscrub/tags";
constexpr const char home_file[] = "home/.config/dizscrub/tags";
constexpr const char system_file[] = "etc/tags";

// A file's bytes, or one of these for something that is not a file.
constexpr const char fifo[] = "<fifo>";
constexpr const char directory[] = "<directory>";

struct search_case {
  const char* name;
  // The environment, with "@" for the root; null when unset.
  const char* named;
  const char* config_home;
  const char* home;
  // Paths are relative to the root. The contents are std::string so that a row can hold a zero
  // byte, as the format row does.
  std::vector<std::pair<std::string, std::string>> files;
  // Accepted: the file the entries came from (null: built in) and the
  // entries in effect. Refused: the line, with "@" for the root.
  const char* source;
  // Compared in order, with line numbers set to 0, so rows give only kind and text.
  std::vector<word_entry> entries;
  const char* refusal = nullptr;
};

// The file expected to win holds "strip A" and its rivals "keep B" or "keep C", so a wrong pick
// shows in the entries as well as in the path.
const std::string a_file = "strip A\n";
const std::vector<word_entry> just_a = {{kind::strip, "A"}};
const std::string entries_4096 = [] {
  std::string s;
  for (int i = 0; i < 4096; ++i) s += "strip W" + std::to_string(i) + "\n";
  return s;
}();

// Has to stay below a_file, just_a and entries_4096: objects of one source file are initialised in
// the order of their definitions, and the rows copy those values.
const search_case search_cases[] = {
    // The search order.
    {"no_file_anywhere", nullptr, "@/xdg", "@/home", {}, nullptr, builtin_entries()},
    {"named_file_first",
     "@/named",
     "@/xdg",
     "@/home",
     {{named_file, a_file}, {config_file, "keep B\n"}, {system_file, "keep C\n"}},
     "@/named",
     just_a},
    {"empty_name_is_unset",
     "",
     "@/xdg",
     "@/home",
     {{config_file, a_file}},
     "@/xdg/dizscrub/tags",
     just_a},
    {"config_home_before_home_and_system",
     nullptr,
     "@/xdg",
     "@/home",
     {{config_file, a_file}, {home_file, "keep B\n"}, {system_file, "keep C\n"}},
     "@/xdg/dizscrub/tags",
     just_a},
    {"config_home_set_passes_home_over",
     nullptr,
     "@/xdg",
     "@/home",
     {{home_file, "keep B\n"}, {system_file, a_file}},
     "@/etc/tags",
     just_a},
    {"home_config_without_config_home",
     nullptr,
     nullptr,
     "@/home",
     {{home_file, a_file}, {system_file, "keep C\n"}},
     "@/home/.config/dizscrub/tags",
     just_a},
    {"relative_config_home_ignored",
     nullptr,
     "xdg",
     "@/home",
     {{home_file, a_file}},
     "@/home/.config/dizscrub/tags",
     just_a},
    {"relative_home_ignored",
     nullptr,
     nullptr,
     "home",
     {{system_file, a_file}},
     "@/etc/tags",
     just_a},
    {"system_file_last", nullptr, "@/xdg", "@/home", {{system_file, a_file}}, "@/etc/tags", just_a},

    // The format.
    {"format",
     "@/named",
     nullptr,
     nullptr,
     {{named_file,
       "# a comment\n\n   \n\t# an indented comment\r\nstrip Downloaded from The Rusty Anchor "
       "BBS\r\n  keep-word RED\tMARSH\nstrip-word\tMOTH\nkeep  two spaces \nstrip #1\nstrip "
       "x\x82\x00y\nkeep last line without an end"s}},
     "@/named",
     {{kind::strip, "Downloaded from The Rusty Anchor BBS"},
      {kind::keep_word, "RED\tMARSH"},
      {kind::strip_word, "MOTH"},
      {kind::keep, " two spaces "},
      {kind::strip, "#1"},
      {kind::strip, std::string("x\x82\0y", 4)},
      {kind::keep, "last line without an end"}}},
    {"comments_only_replace_both_lists",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "# nothing is a tag here\n"}},
     "@/named",
     {}},
    {"empty_file", "@/named", nullptr, nullptr, {{named_file, ""}}, "@/named", {}},
    {"include_defaults",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "include-defaults \nstrip A\n"}},
     "@/named",
     [] {
       // The file's own entry comes first although include-defaults stands above it in the file.
       std::vector<word_entry> e = {{kind::strip, "A"}};
       for (const word_entry& b : builtin_entries()) e.push_back(b);
       return e;
     }()},
    {"entries_4096", "@/named", nullptr, nullptr, {{named_file, entries_4096}}, "@/named", {}},
    {"text_of_79_bytes",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "strip " + std::string(79, 'x') + "\r\n"}},
     "@/named",
     {{kind::strip, std::string(79, 'x')}}},

    // The refusals.
    {"named_file_missing",
     "@/named",
     nullptr,
     nullptr,
     {{system_file, a_file}},
     nullptr,
     {},
     "@/named: cannot read the word file named by DIZSCRUB_TAGS: No such file or directory"},
    {"named_directory",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, directory}},
     nullptr,
     {},
     "@/named: the word file is not a regular file"},
    {"fifo_in_the_way",
     nullptr,
     "@/xdg",
     nullptr,
     {{config_file, fifo}},
     nullptr,
     {},
     "@/xdg/dizscrub/tags: the word file is not a regular file"},
    {"unknown_keyword",
     nullptr,
     "@/xdg",
     nullptr,
     {{config_file, "# mine\nstrip A\nstrp B\n"}},
     nullptr,
     {},
     "@/xdg/dizscrub/tags:3: unknown keyword \"strp\""},
    {"keyword_in_capitals",
     nullptr,
     nullptr,
     nullptr,
     {{system_file, "STRIP A\n"}},
     nullptr,
     {},
     "@/etc/tags:1: unknown keyword \"STRIP\""},
    {"keyword_run_into_its_text",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "stripMOTH\n"}},
     nullptr,
     {},
     "@/named:1: unknown keyword \"stripMOTH\""},
    {"keyword_with_control_bytes",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "str\x1b[2Jip A\n"}},
     nullptr,
     {},
     "@/named:1: unknown keyword \"str?[2Jip\""},
    {"empty_text",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "strip A\n\nkeep\n"}},
     nullptr,
     {},
     "@/named:3: keep without a text"},
    {"empty_text_after_the_space",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "strip-word \r\n"}},
     nullptr,
     {},
     "@/named:1: strip-word without a text"},
    {"carriage_return_in_the_text",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "strip A\r\nstrip B\r\r\n"}},
     nullptr,
     {},
     "@/named:2: a carriage return in the text, which no piece holds"},
    {"text_of_80_bytes",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "keep-word " + std::string(80, 'x') + "\n"}},
     nullptr,
     {},
     "@/named:1: a text of 80 bytes, longer than 79"},
    {"entries_4097",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "# many\n" + entries_4096 + "strip one more\n"}},
     nullptr,
     {},
     "@/named:4098: more than 4096 entries"},
    {"setting_with_a_text",
     "@/named",
     nullptr,
     nullptr,
     {{named_file, "include-defaults yes\n"}},
     nullptr,
     {},
     "@/named:1: include-defaults stands alone on its line"},
    {"bad_file_found_in_the_search_is_not_passed_over",
     nullptr,
     "@/xdg",
     nullptr,
     {{config_file, "oops\n"}, {system_file, a_file}},
     nullptr,
     {},
     "@/xdg/dizscrub/tags:1: unknown keyword \"oops\""},
};

// The entries in effect, without the lines they stood on.
std::vector<word_entry> entries_of(const run_words& w) {
  // Without a path no file was found and the built-in lists apply; w.file is then not consulted.
  std::vector<word_entry> all = w.path ? entries_in_effect(w.file) : builtin_entries();
  for (word_entry& e : all) e.line = 0;
  return all;
}

// Only an "@" in first place is replaced: with root /tmp/r, "@/named" becomes /tmp/r/named, while
// "" and "xdg" stay as they are. The text must not be null, so callers test the optional fields
// first.
std::string at_root(const std::string& root, const char* text) {
  std::string s = text;
  if (!s.empty() && s[0] == '@') s = root + s.substr(1);
  return s;
}

class word_file_search : public ::testing::TestWithParam<search_case> {};

TEST_P(word_file_search, finds_reads_and_checks_the_file) {
  const search_case& c = GetParam();
  test_support::temp_dir root;
  for (const auto& [path, bytes] : c.files) {
    const fs::path p = root / path;
    fs::create_directories(p.parent_path());
    // The markers are recognised by their text. mkfifo creates no missing parents, hence the
    // create_directories call above. Nothing opens the FIFO for writing, so a reader that simply
    // opened it and waited would hang the test.
    if (bytes == fifo)
      ASSERT_EQ(mkfifo(p.c_str(), 0644), 0);
    else if (bytes == directory)
      fs::create_directory(p);
    else
      test_support::write_file(p, bytes);
  }
  word_file_places places;
  std::string named, config_home, home;
  // The inner assignment yields the string declared above, so c_str() points into that and not
  // into a temporary, and stays valid until read_run_words has returned. A null field leaves the
  // place at its default, whereas "" is still passed as an empty name.
  if (c.named) places.named = (named = at_root(root.path(), c.named)).c_str();
  if (c.config_home)
    places.config_home = (config_home = at_root(root.path(), c.config_home)).c_str();
  if (c.home) places.home = (home = at_root(root.path(), c.home)).c_str();
  // Set for each row, so that a system file on the machine running the test is not picked up.
  places.system = root / system_file;

  const word_file_result r = read_run_words(places);
  if (c.refusal) {
    EXPECT_FALSE(r.words);
    EXPECT_EQ(r.refusal, at_root(root.path(), c.refusal));
    return;
  }
  ASSERT_TRUE(r.words) << r.refusal;
  if (c.source)
    EXPECT_EQ(r.words->path, at_root(root.path(), c.source));
  else
    EXPECT_FALSE(r.words->path);
  // This row leaves its entries empty and only the count is compared, 4096 being the most a file
  // may hold.
  if (std::string(c.name) == "entries_4096")
    EXPECT_EQ(entries_of(*r.words).size(), 4096u);
  else
    EXPECT_EQ(entries_of(*r.words), c.entries);
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique.
INSTANTIATE_TEST_SUITE_P(cases, word_file_search, ::testing::ValuesIn(search_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
