// The files that boards add inside archives, and the other description
// names, through the built program: over the real file area among the
// shared fixtures, on a crafted archive with a drive whose archivers log
// each run before they hand it to the shipped ones, and with a stand-in
// extractor that cannot list members.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "scrub_run.h"
#include "tests/support/env_setting.h"
#include "tests/support/files.h"
#include "tests/support/info_zip.h"
#include "tests/support/shell.h"
#include "tests/support/zip_walk.h"

namespace fs = std::filesystem;
namespace zw = test_support::zip_walk;
using test_support::capture_output;
using test_support::env_setting;
using test_support::read_file;
using test_support::shell_quote;
using test_support::temp_dir;
using test_support::write_file;
using test_support::write_script;

namespace {

const std::string bbs_area = DIZSCRUB_SOURCE_DIR "/../shared/fixtures/bbs-area";
const std::string shipped = DIZSCRUB_LIBEXEC;

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

struct identity {
  std::string bytes;
  ino_t inode;
  bool operator==(const identity&) const = default;
};

identity identity_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return {read_file(path), st.st_ino};
}

// The "- file: " lines of a dry run's listing, archive by archive.
std::map<std::string, std::vector<std::string>> files_listed(const std::string& listing) {
  std::map<std::string, std::vector<std::string>> out;
  std::string archive;
  for (std::size_t at = 0; at < listing.size();) {
    const std::size_t lf = listing.find('\n', at);
    const std::string line = listing.substr(at, lf - at);
    at = lf + 1;
    if (line.starts_with("- file: "))
      out[archive].push_back(line.substr(8));
    else if (!line.starts_with("- ") && !line.starts_with("! "))
      archive = line;
  }
  return out;
}

std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xffffffffu;
  for (unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i) crc = crc >> 1 ^ (0xedb88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Over the real file area: the files that boards and upload processors
// added (a virus scan's report in 21 archives, a board's advertisement in
// 4, a network's marker in 2, an advertisement in a folder in 1) go, and
// every other member keeps its local header, data, data descriptor and
// central record but for its offset; the dry run lists them first and
// changes nothing; a second run rewrites no archive.
TEST(added_files, real_file_area_loses_exactly_the_added_files) {
  if (!fs::is_directory(bbs_area)) GTEST_SKIP() << "the fixture folder is missing: " << bbs_area;
  const std::vector<std::string> added = {"VIRUSCAN.RPT", "OASIS.TXT", "SDN.ID", "SIG/_ADVERT.TXT"};
  temp_dir area, config;
  std::map<std::string, zw::archive> before;
  std::map<std::string, identity> was;
  for (const auto& e : fs::directory_iterator(bbs_area)) {
    if (!e.is_regular_file() || upper(e.path().extension()) != ".ZIP") continue;
    const std::string name = e.path().filename(), copy = area / name;
    fs::copy_file(e.path(), copy);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    before[name] = zw::walk(read_file(copy));
    was[name] = identity_of(copy);
  }
  ASSERT_GT(before.size(), 200u);
  // Descriptions that lose no piece keep their bytes, so that only the
  // added files change the area.
  write_file(config / "tags",
             "untouched\nstrip-file viruscan.rpt\nstrip-file OASIS.TXT\nstrip-file SDN.*\n"
             "strip-file SIG/_ADVERT.TXT\n");
  const env_setting tags("DIZSCRUB_TAGS", config / "tags");

  std::map<std::string, std::vector<std::string>> want;
  std::map<std::string, std::size_t> by_name;
  for (const auto& [name, a] : before) {
    for (const zw::member& m : a.members) {
      for (const std::string& n : added) {
        if (upper(m.name) == n) {
          want[name].push_back(m.name);
          ++by_name[n];
        }
      }
    }
  }
  EXPECT_EQ(by_name,
            (std::map<std::string, std::size_t>{
                {"OASIS.TXT", 4}, {"SDN.ID", 2}, {"SIG/_ADVERT.TXT", 1}, {"VIRUSCAN.RPT", 21}}));

  const e2e::run_result dry = e2e::run_scrub(area.path(), {"--dry-run", "*.ZIP"}, "");
  ASSERT_EQ(dry.status, 0) << dry.errors;
  EXPECT_EQ(files_listed(dry.output), want);
  for (const auto& [name, id] : was) ASSERT_TRUE(identity_of(area / name) == id) << name;

  const e2e::run_result run = e2e::run_scrub(area.path(), {"*.ZIP"}, "");
  ASSERT_EQ(run.status, 0) << run.errors;
  std::size_t removed = 0;
  for (const auto& [name, a] : before) {
    SCOPED_TRACE(name);
    const identity now = identity_of(area / name);
    if (!want.contains(name)) {
      EXPECT_TRUE(now == was[name]) << "an archive without added files changed";
      continue;
    }
    const zw::archive after = zw::walk(now.bytes);
    ASSERT_EQ(after.error, "");
    std::vector<const zw::member*> kept;
    for (const zw::member& m : a.members) {
      bool gone = false;
      for (const std::string& n : want[name]) gone = gone || m.name == n;
      if (!gone) kept.push_back(&m);
    }
    removed += a.members.size() - kept.size();
    ASSERT_EQ(after.members.size(), kept.size());
    for (std::size_t i = 0; i < kept.size(); ++i) {
      const zw::member &b = *kept[i], &m = after.members[i];
      EXPECT_EQ(m.name, b.name);
      EXPECT_TRUE(m.local == b.local && m.data == b.data && m.descriptor == b.descriptor &&
                  zw::central_without_offset(m) == zw::central_without_offset(b))
          << b.name << " changed";
    }
    EXPECT_EQ(after.prefix, a.prefix);
    EXPECT_EQ(after.end.substr(20), a.end.substr(20)) << "the comment changed";
  }
  EXPECT_EQ(removed, 28u);

  std::map<std::string, identity> cleaned;
  for (const auto& [name, a] : before) cleaned[name] = identity_of(area / name);
  const e2e::run_result again = e2e::run_scrub(area.path(), {"*.ZIP"}, "");
  ASSERT_EQ(again.status, 0) << again.errors;
  for (const auto& [name, id] : cleaned)
    EXPECT_TRUE(identity_of(area / name) == id) << name << " rewritten by the second run";
}

// A drive whose archivers log each run, then hand it to the shipped ones.
class added_files_drive : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive_ / "dos");
    for (const char* program : {"pkunzip.exe", "pkzip.exe"})
      write_script(drive_ / ("dos/" + std::string(program)),
                   "echo \"${0##*/} $*\" >> " + shell_quote(drive_ / "log") + "\nexec " +
                       shell_quote(shipped + "/dos/" + program) + " \"$@\"\n");
  }
  std::string member(const std::string& name, const std::string& m) {
    return capture_output("unzip -p " + shell_quote(area_ / name) + " " + shell_quote(m));
  }
  std::set<std::string> names(const std::string& archive) {
    std::set<std::string> out;
    for (const zw::member& m : zw::walk(read_file(area_ / archive)).members) out.insert(m.name);
    return out;
  }
  std::string log() { return read_file(drive_ / "log"); }

  temp_dir area_, drive_, config_;
};

const std::string ad = "Downloaded from the Oasis BBS, 24 hours a day!\r\n";

TEST_F(added_files_drive, other_descriptions_and_deletions_go_in_one_adder_run) {
  ASSERT_EQ(test_support::zip_members(area_ / "TOOL.ZIP",
                                      {{"FILE_ID.DIZ", "Tool 1.0\r\nDistributed by Moth\r\n"},
                                       {"DESC.SDI", "Tool 1.0\r\nDistributed by Moth\r\n"},
                                       {"VIRUSCAN.RPT", "No viruses found.\r\n"},
                                       {"BOARD.TXT", ad},
                                       {"README", "Read me.\r\n"}})
                .status,
            0);
  // A file with the advertisement's name but other bytes, and the
  // advertisement under a description's name: both stay.
  ASSERT_EQ(test_support::zip_members(area_ / "KEEP.ZIP", {{"FILE_ID.DIZ", ad},
                                                           {"BOARD.TXT", "A board's own notes\r\n"},
                                                           {"README", "Read me.\r\n"}})
                .status,
            0);
  write_file(
      config_ / "tags", "strip Distributed by\nstrip-file VIRUSCAN.RPT\nstrip-file-crc " +
                            [] {
                              char hex[9];
                              std::snprintf(hex, sizeof hex, "%08X", crc32_of(ad));
                              return std::string(hex);
                            }() +
                            " " + std::to_string(ad.size()) + "\ndescription DESC.SDI\n");
  const env_setting tags("DIZSCRUB_TAGS", config_ / "tags");

  const e2e::run_result dry = e2e::run_scrub(area_.path(), {"--dry-run", "*.ZIP"}, drive_.path());
  ASSERT_EQ(dry.status, 0) << dry.errors;
  EXPECT_NE(dry.output.find("TOOL.ZIP\n- Distributed by Moth\n- Distributed by Moth\n"
                            "- file: VIRUSCAN.RPT\n- file: BOARD.TXT\n"),
            std::string::npos)
      << dry.output;
  EXPECT_EQ(files_listed(dry.output).count("KEEP.ZIP"), 0u) << dry.output;
  EXPECT_EQ(log().find("pkzip.exe"), std::string::npos);
  fs::remove(drive_ / "log");

  const e2e::run_result r = e2e::run_scrub(area_.path(), {"*.ZIP"}, drive_.path());
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(log().find("pkunzip.exe -o TOOL.ZIP file_id.diz\n"
                       "pkunzip.exe -l TOOL.ZIP members.$$$\n"
                       "pkunzip.exe -o TOOL.ZIP desc.sdi\n"
                       "pkzip.exe -a TOOL.ZIP file_id.diz desc.sdi -d VIRUSCAN.RPT BOARD.TXT\n"),
            std::string::npos)
      << log();
  // KEEP.ZIP has no DESC.SDI to take out, and nothing to delete.
  EXPECT_NE(log().find("pkunzip.exe -l KEEP.ZIP members.$$$\npkzip.exe -a KEEP.ZIP file_id.diz\n"),
            std::string::npos)
      << log();
  EXPECT_EQ(names("TOOL.ZIP"), (std::set<std::string>{"FILE_ID.DIZ", "DESC.SDI", "README"}));
  EXPECT_EQ(member("TOOL.ZIP", "DESC.SDI"), "Tool 1.0\r\n");
  EXPECT_EQ(member("TOOL.ZIP", "FILE_ID.DIZ"), "Tool 1.0\r\n");
  EXPECT_EQ(names("KEEP.ZIP"), (std::set<std::string>{"FILE_ID.DIZ", "BOARD.TXT", "README"}));
  EXPECT_NE(capture_output("unzip -l " + shell_quote(area_ / "TOOL.ZIP"))
                .find("1995-03-14 21:07   DESC.SDI"),
            std::string::npos)
      << "the other description keeps its date";
}

// A stand-in extractor that knows no -l: the run goes on as ever, the
// description goes back with the plain adder run, and one line says that
// the added files stay.
TEST_F(added_files_drive, stand_in_extractor_without_a_member_list) {
  write_script(drive_ / "dos/pkunzip.exe",
               "echo \"${0##*/} $*\" >> " + shell_quote(drive_ / "log") +
                   "\n[ \"$1\" = -l ] && exit 2\nexec " +
                   shell_quote(shipped + "/dos/pkunzip.exe") + " \"$@\"\n");
  ASSERT_EQ(test_support::zip_members(area_ / "TOOL.ZIP",
                                      {{"FILE_ID.DIZ", "Tool 1.0\r\nDistributed by Moth\r\n"},
                                       {"VIRUSCAN.RPT", "No viruses found.\r\n"},
                                       {"README", "Read me.\r\n"}})
                .status,
            0);
  write_file(config_ / "tags", "strip Distributed by\nstrip-file VIRUSCAN.RPT\n");
  const env_setting tags("DIZSCRUB_TAGS", config_ / "tags");
  const e2e::run_result r = e2e::run_scrub(area_.path(), {"*.ZIP"}, drive_.path());
  ASSERT_EQ(r.status, 0) << r.errors;
  EXPECT_NE(r.errors.find("dizscrub: TOOL.ZIP: the files added to it are left as they were: the "
                          "extractor gave no list of its members\n"),
            std::string::npos)
      << r.errors;
  EXPECT_NE(log().find("pkzip.exe -a TOOL.ZIP file_id.diz\n"), std::string::npos) << log();
  EXPECT_EQ(names("TOOL.ZIP"), (std::set<std::string>{"FILE_ID.DIZ", "VIRUSCAN.RPT", "README"}));
  EXPECT_EQ(member("TOOL.ZIP", "FILE_ID.DIZ"), "Tool 1.0\r\n");
}

// --suggest over three products that carry the same board file: the
// shipped extractor's list gives its content as a commented-out entry, and
// the description members, though their bytes are the same in all three,
// never come out. Where the word file asks for no list, a stand-in
// extractor that knows no -l (and says so) gives no such line, and neither
// its complaint nor a line of dizscrub's own.
TEST_F(added_files_drive, suggest_lists_recurring_files_where_the_extractor_lists) {
  const std::string sdi = "A tool\r\n";
  for (const char* name : {"ACD233.ZIP", "ZEROIN22.ZIP", "MUZAK221.ZIP"})
    ASSERT_EQ(test_support::zip_members(area_ / name, {{"FILE_ID.DIZ", name + std::string("\r\n")},
                                                       {"DESC.SDI", sdi},
                                                       {"BOARD.TXT", ad},
                                                       {std::string(name) + ".DOC", name}})
                  .status,
              0);
  const env_setting tags("DIZSCRUB_TAGS", config_ / "tags");
  char hex[9];
  std::snprintf(hex, sizeof hex, "%08x", crc32_of(ad));
  const std::string entry =
      "# strip-file-crc " + std::string(hex) + " " + std::to_string(ad.size());
  for (const bool lists : {true, false}) {
    SCOPED_TRACE(lists ? "shipped" : "stand-in without -l");
    write_file(config_ / "tags", lists ? "description DESC.SDI\n" : "");
    if (!lists)
      write_script(drive_ / "dos/pkunzip.exe",
                   "[ \"$1\" = -l ] && { echo 'pkunzip.exe: what is -l' >&2; exit 2; }\nexec " +
                       shell_quote(shipped + "/dos/pkunzip.exe") + " \"$@\"\n");
    const e2e::run_result r = e2e::run_scrub(area_.path(), {"--suggest", "*.ZIP"}, drive_.path());
    ASSERT_EQ(r.status, 0) << r.errors;
    EXPECT_EQ(r.output.find("strip-file-crc") != std::string::npos, lists) << r.output;
    if (lists) {
      const std::size_t at = r.output.find("\n" + entry + "\n");
      ASSERT_NE(at, std::string::npos) << r.output;
      const std::size_t names = r.output.rfind("\n# 3 archives hold it; its name in each:\n", at);
      ASSERT_NE(names, std::string::npos) << r.output;
      for (const char* name : {"ACD233.ZIP", "ZEROIN22.ZIP", "MUZAK221.ZIP"})
        EXPECT_NE(r.output.substr(names, at + 1 - names)
                      .find("#  | " + std::string(name) + ": BOARD.TXT\n"),
                  std::string::npos)
            << r.output;
    }
    for (const char* never : {"FILE_ID.DIZ", "DESC.SDI", ".DOC"})
      EXPECT_EQ(r.output.find(never), std::string::npos) << never << "\n" << r.output;
    EXPECT_EQ(r.errors.find("-l"), std::string::npos) << r.errors;
    EXPECT_EQ(r.errors.find("dizscrub:"), std::string::npos) << r.errors;
  }
}

}  // namespace
