// The archivers against archives that real tools make on this machine: each
// producer packs a tagged description, a text member and a binary member
// (in varying order), dizscrub runs over the archive with the shipped
// archivers, and everything outside the description must come through byte
// for byte, apart from offsets. A second run must leave the cleaned archive
// exactly as it is.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <filesystem>
#include <string>

#include "tests/support/descriptions.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/zip_walk.h"
#include "zip_checks.h"

namespace {

namespace fs = std::filesystem;
namespace zw = test_support::zip_walk;
using namespace zip_checks;
using test_support::run_shell;
using test_support::temp_dir;
using test_support::write_file;

const std::string producers_dir = DIZSCRUB_SOURCE_DIR "/tests/archivers/producers";

struct producer {
  const char* name;  // also the test's name
  // What must be there for it: a program on PATH, or "npm:LIB" for a
  // library installed by producers/install.sh.
  const char* needs;
  const char* diz;  // the description's name in the archive
  // Run in the folder of the members; $A is the archive to make.
  const char* command;
};

const producer producers[] = {
    {"zip_default", "zip", "file_id.diz", "zip -q $A file_id.diz readme.txt data.bin"},
    {"zip_store", "zip", "FILE_ID.DIZ", "zip -q -0 $A readme.txt FILE_ID.DIZ data.bin"},
    {"zip_best", "zip", "file_id.diz", "zip -q -9 $A data.bin readme.txt file_id.diz"},
    {"zip_descriptors", "zip", "file_id.diz", "zip -q -fd $A file_id.diz readme.txt data.bin"},
    {"zip_zip64", "zip", "FILE_ID.DIZ", "zip -q -fz $A readme.txt FILE_ID.DIZ data.bin"},
    {"zip_zip64_dirs", "zip", "file_id.diz", "zip -q -r -fz $A docs file_id.diz data.bin"},
    {"zip_pipe", "zip", "file_id.diz", "zip -q - file_id.diz readme.txt data.bin | cat > $A"},
    {"zip_no_extra", "zip", "file_id.diz", "zip -q -X $A readme.txt file_id.diz data.bin"},
    {"zip_no_dir_entries", "zip", "FILE_ID.DIZ", "zip -q -r -D $A docs FILE_ID.DIZ data.bin"},
    {"zip_dir_entries", "zip", "file_id.diz", "zip -q -r $A data.bin docs file_id.diz"},
    {"zip_comment", "zip", "file_id.diz",
     "printf 'Welcome to the board\\r\\n' | zip -q -z $A file_id.diz readme.txt data.bin"},
    {"zip_encrypted_other", "zip", "file_id.diz",
     "zip -q -P secret $A readme.txt data.bin && zip -q $A file_id.diz"},
    {"bsdtar_default", "bsdtar", "file_id.diz",
     "bsdtar --format zip -cf $A file_id.diz readme.txt data.bin"},
    {"bsdtar_store", "bsdtar", "FILE_ID.DIZ",
     "bsdtar --format zip --options zip:compression=store -cf $A readme.txt FILE_ID.DIZ data.bin"},
    {"bsdtar_zip64", "bsdtar", "file_id.diz",
     "bsdtar --format zip --options zip:zip64 -cf $A data.bin file_id.diz readme.txt"},
    {"p7zip", "7z", "file_id.diz", "7z a -tzip -bd $A file_id.diz readme.txt data.bin >/dev/null"},
    {"python_stored", "python3", "file_id.diz",
     "python3 $P/make.py $A file_id.diz:STORED readme.txt:STORED data.bin:STORED"},
    {"python_deflated", "python3", "FILE_ID.DIZ",
     "python3 $P/make.py $A readme.txt:DEFLATED FILE_ID.DIZ:DEFLATED data.bin:DEFLATED"},
    {"python_bzip2_lzma_others", "python3", "file_id.diz",
     "python3 $P/make.py $A readme.txt:BZIP2 file_id.diz:DEFLATED data.bin:LZMA"},
    {"python_stream", "python3", "file_id.diz",
     "python3 $P/make.py - file_id.diz:DEFLATED readme.txt:STORED data.bin:DEFLATED | cat > $A"},
    {"jar", "jar", "file_id.diz", "jar cf $A readme.txt file_id.diz data.bin"},
    {"yazl", "npm:yazl", "file_id.diz",
     "node $P/make.js yazl $A . file_id.diz readme.txt data.bin"},
    {"adm_zip", "npm:adm-zip", "FILE_ID.DIZ",
     "node $P/make.js adm-zip $A . readme.txt data.bin FILE_ID.DIZ"},
    {"jszip", "npm:jszip", "file_id.diz",
     "node $P/make.js jszip $A . data.bin file_id.diz readme.txt"},
};

void PrintTo(const producer& p, std::ostream* os) { *os << p.name; }

// Why the producer can't be had here; empty when it can.
std::string missing(const std::string& needs) {
  if (needs.rfind("npm:", 0) == 0) {
    if (run_shell("command -v node >/dev/null") != 0) return "node is not installed";
    if (!fs::exists(producers_dir + "/node_modules/" + needs.substr(4)))
      return needs.substr(4) + " is not installed: run tests/archivers/producers/install.sh";
    return {};
  }
  if (run_shell("command -v " + needs + " >/dev/null") != 0) return needs + " is not installed";
  return {};
}

// A binary member: bytes of every value, partly repeating, so that deflate
// has something to do and text conversions would show.
std::string binary_member() {
  std::string b;
  std::uint32_t x = 12345;
  for (int i = 0; i < 12000; ++i) {
    x = x * 1103515245 + 12345;
    b += static_cast<char>(i % 3000 < 1500 ? x >> 16 : i % 256);
  }
  return b;
}

// The date every member is given, as the extractor must set it.
constexpr const char* member_date = "1995-03-14 21:07:42";
time_t member_mtime() {
  struct tm tm = {};
  tm.tm_year = 95;
  tm.tm_mon = 2;
  tm.tm_mday = 14;
  tm.tm_hour = 21;
  tm.tm_min = 7;
  tm.tm_sec = 42;
  tm.tm_isdst = -1;
  return mktime(&tm);
}

class producer_test : public ::testing::TestWithParam<producer> {};

TEST_P(producer_test, scrub_changes_only_the_description) {
  const producer& p = GetParam();
  if (std::string why = missing(p.needs); !why.empty())
    GTEST_SKIP() << "producer " << p.name << " skipped: " << why;

  temp_dir src, area, out;
  write_file(src / p.diz, test_support::tagged);
  write_file(src / "readme.txt", "A text member.\nIt stays as it is.\n");
  write_file(src / "data.bin", binary_member());
  fs::create_directory(src / "docs");
  write_file(src / "docs/readme.txt", "A text member in a folder.\n");
  const std::string archive = area / (std::string(p.name) + (p.name[0] == 'z' ? ".ZIP" : ".zip"));
  std::string command = p.command;
  for (std::size_t at; (at = command.find("$A")) != std::string::npos;)
    command.replace(at, 2, shell_quote(archive));
  for (std::size_t at; (at = command.find("$P")) != std::string::npos;)
    command.replace(at, 2, shell_quote(producers_dir));
  ASSERT_EQ(run_shell("cd " + shell_quote(src.path()) + " && touch -d '" + member_date +
                      "' * docs/* docs && " + command),
            0)
      << command;

  const std::string before_bytes = test_support::read_file(archive);
  const zw::archive before = zw::walk(before_bytes);
  ASSERT_EQ(before.error, "") << "the test's walker cannot read what " << p.name << " made";
  const std::size_t d = description_index(before);
  ASSERT_NE(d, std::string::npos);
  ASSERT_EQ(member_text(archive, d), test_support::tagged);
  const std::string verdicts_before = verdicts(archive);

  // The extractor alone: the description's bytes, dated with its date words.
  archiver_run x = run_archiver(extractor, "-o", out.path(), archive);
  EXPECT_EQ(x.status, 0) << x.err;
  struct stat st {};
  if (stat((out / "file_id.diz").c_str(), &st) == 0) {
    EXPECT_EQ(test_support::read_file(out / "file_id.diz"), test_support::tagged);
    EXPECT_EQ(st.st_mtime, member_mtime()) << "the extracted description's date";
  } else {
    ADD_FAILURE() << "the extractor left no description";
  }

  expect_only_description_cleaned(area.path(), archive, before, test_support::cleaned,
                                  verdicts_before);
}

INSTANTIATE_TEST_SUITE_P(producers, producer_test, ::testing::ValuesIn(producers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
