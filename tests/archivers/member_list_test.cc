// pkunzip.exe -l: the list of an archive's members that dizscrub reads to
// choose the files boards added, against the tests' own walker over the
// real file area and on an archive whose names a list cannot carry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/archivers/zip_checks.h"

namespace fs = std::filesystem;
namespace zw = test_support::zip_walk;
using test_support::read_file;
using test_support::run_shell;
using test_support::shell_quote;
using test_support::temp_dir;
using zip_checks::extractor;
using zip_checks::run_archiver;

namespace {

const std::string bbs_area = DIZSCRUB_SOURCE_DIR "/../shared/fixtures/bbs-area";

// The list as the walker sees the archive: every member but folders and
// names with a control character.
std::string walker_list(const zw::archive& a) {
  std::string out;
  for (const zw::member& m : a.members) {
    bool plain = !m.name.empty() && !m.name.ends_with('/');
    for (unsigned char c : m.name) plain = plain && c >= 0x20 && c != 0x7f;
    if (!plain) continue;
    char head[40];
    std::snprintf(head, sizeof head, "%08" PRIx32 " %" PRIu64 " ", m.crc, m.usize);
    out += head + m.name + "\n";
  }
  return out;
}

TEST(extractor_list, real_file_area_as_the_walker_reads_it) {
  if (!fs::is_directory(bbs_area)) GTEST_SKIP() << "the fixture folder is missing: " << bbs_area;
  temp_dir work;
  std::size_t listed = 0;
  for (const auto& e : fs::directory_iterator(bbs_area)) {
    const zw::archive a = zw::walk(read_file(e.path()));
    if (!e.is_regular_file() || !a.error.empty()) continue;
    SCOPED_TRACE(e.path().filename().string());
    fs::copy_file(e.path(), work / "A.ZIP", fs::copy_options::overwrite_existing);
    const auto r = run_archiver(extractor, "-l", work.path(), "A.ZIP", "members.$$$");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(work / "members.$$$"), walker_list(a));
    struct stat st {};
    ASSERT_EQ(stat((work / "members.$$$").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the list is the runner's alone";
    ++listed;
  }
  EXPECT_GT(listed, 200u);
}

TEST(extractor_list, leaves_out_what_no_list_line_can_name) {
  temp_dir work;
  ASSERT_EQ(run_shell("cd " + shell_quote(work.path()) +
                      " && python3 -c 'import zipfile\n"
                      "z = zipfile.ZipFile(\"A.ZIP\", \"w\")\n"
                      "z.writestr(\"SIG/\", b\"\")\n"
                      "z.writestr(\"SIG/_ADVERT.TXT\", b\"ad\")\n"
                      "z.writestr(\"TWO\\nLINES\", b\"x\")\n"
                      "z.writestr(\"NAME WITH BLANKS\", b\"\")\n"
                      "z.close()'"),
            0);
  const auto r = run_archiver(extractor, "-l", work.path(), "A.ZIP", "members.$$$");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(work / "members.$$$"),
            "77e0ed58 2 SIG/_ADVERT.TXT\n"
            "00000000 0 NAME WITH BLANKS\n");
  // The archive itself is never the list's file.
  const auto self = run_archiver(extractor, "-l", work.path(), "A.ZIP", "A.ZIP");
  EXPECT_NE(self.status, 0);
  EXPECT_NE(read_file(work / "A.ZIP").find("SIG/_ADVERT.TXT"), std::string::npos);
}

}  // namespace
