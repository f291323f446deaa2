// pkzip.exe -d, and the adder's combined command line. Archives of real
// producers lose a member at the front, in the middle, at the end, in a
// folder, or several at once; every other member's local header, data, data
// descriptor and central record must come through byte for byte, its offset
// moved by exactly the spans taken out before it, and the prefix, the bytes
// between structures, the comment and the end records but for the counts,
// sizes and offsets the deletion changes. The verdicts of unzip, python,
// bsdtar and 7z must stay what they were.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "tests/archivers/zip_checks.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/zip_walk.h"

namespace {

namespace fs = std::filesystem;
namespace zw = test_support::zip_walk;
using test_support::read_file;
using test_support::run_shell;
using test_support::shell_quote;
using test_support::temp_dir;
using test_support::write_file;
using zip_checks::adder;
using zip_checks::first_difference;
using zip_checks::identity_of;
using zip_checks::verdicts;

const std::string producers_dir = DIZSCRUB_SOURCE_DIR "/tests/archivers/producers";

// A producer's command line with the archive ($A) and the producers' folder
// ($P) put in.
std::string producer_command(std::string command, const std::string& archive) {
  for (std::size_t at; (at = command.find("$A")) != std::string::npos;)
    command.replace(at, 2, shell_quote(archive));
  for (std::size_t at; (at = command.find("$P")) != std::string::npos;)
    command.replace(at, 2, shell_quote(producers_dir));
  return command;
}

struct run_result {
  int status = -1;
  std::string out, err;
};

run_result run_adder(const std::vector<std::string>& args, const std::string& dir) {
  temp_dir logs;
  std::string command = "cd " + shell_quote(dir) + " && " + shell_quote(adder);
  for (const std::string& a : args) command += " " + shell_quote(a);
  run_result r;
  r.status = run_shell(command + " >" + shell_quote(logs / "out") + " 2>" +
                       shell_quote(logs / "err") + " </dev/null");
  r.out = read_file(logs / "out");
  r.err = read_file(logs / "err");
  return r;
}

bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// The end record (or ZIP64 end record) of `before` as it must read once the
// members `gone` are deleted: counts and central directory size less what
// they had, the directory's offset left aside (the members' offsets say
// where things went). A field holding its mark keeps it.
std::string expected_end(std::string end, bool zip64, std::uint64_t gone,
                         std::uint64_t central_gone) {
  auto less = [&](std::size_t at, int n, std::uint64_t by) {
    const std::uint64_t mark = n == 2 ? 0xffff : n == 4 ? 0xffffffff : ~0ull;
    if (end.size() >= at + n && zw::get(end, at, n) != mark)
      zw::put(end, at, n, zw::get(end, at, n) - by);
  };
  if (zip64) {
    less(24, 8, gone);
    less(32, 8, gone);
    less(40, 8, central_gone);
    if (end.size() >= 56) zw::put(end, 48, 8, 0);
  } else {
    less(8, 2, gone);
    less(10, 2, gone);
    less(12, 4, central_gone);
    if (end.size() >= 20) zw::put(end, 16, 4, 0);
  }
  return end;
}

// Every way `after` differs from `before` with the members named in `names`
// deleted and nothing else changed.
std::vector<std::string> deletion_differences(const zw::archive& before, const zw::archive& after,
                                              const std::vector<std::string>& names) {
  std::vector<std::string> out;
  if (!after.error.empty()) return {"after: " + after.error};
  std::vector<const zw::member*> kept, gone;
  for (const zw::member& m : before.members) {
    bool named = std::any_of(names.begin(), names.end(),
                             [&](const std::string& n) { return same_name(m.name, n); });
    (named ? gone : kept).push_back(&m);
  }
  if (gone.empty()) return {"the test deletes nothing"};
  if (after.members.size() != kept.size())
    return {std::to_string(after.members.size()) + " members left, " + std::to_string(kept.size()) +
            " expected"};
  auto span_of = [](const zw::member& m) {
    return m.local.size() + m.data.size() + m.descriptor.size();
  };
  std::uint64_t central_gone = 0;
  for (const zw::member* g : gone) central_gone += g->central.size();
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const zw::member& b = *kept[i];
    const zw::member& a = after.members[i];
    const std::string who = "member " + b.name + " ";
    if (a.local != b.local) out.push_back(first_difference(who + "local header", b.local, a.local));
    if (a.data != b.data) out.push_back(first_difference(who + "data", b.data, a.data));
    if (a.descriptor != b.descriptor)
      out.push_back(first_difference(who + "data descriptor", b.descriptor, a.descriptor));
    if (zw::central_without_offset(a) != zw::central_without_offset(b))
      out.push_back(first_difference(who + "central record", zw::central_without_offset(b),
                                     zw::central_without_offset(a)));
    std::uint64_t moved = 0;
    for (const zw::member* g : gone)
      if (g->local_at < b.local_at) moved += span_of(*g);
    if (a.local_at != b.local_at - moved)
      out.push_back(who + "lies at " + std::to_string(a.local_at) + ", not " +
                    std::to_string(b.local_at - moved));
  }
  if (after.prefix != before.prefix)
    out.push_back(first_difference("prefix", before.prefix, after.prefix));
  if (after.bias != before.bias) out.push_back("the offsets count from elsewhere");
  if (after.gaps.size() != before.gaps.size()) {
    out.push_back("the stretches between structures changed");
  } else {
    for (std::size_t i = 0; i < after.gaps.size(); ++i)
      if (after.gaps[i].second != before.gaps[i].second)
        out.push_back("the bytes between structures changed");
  }
  if (zw::end_without_offset(after.end) !=
      expected_end(before.end, false, gone.size(), central_gone))
    out.push_back(first_difference("end record",
                                   expected_end(before.end, false, gone.size(), central_gone),
                                   zw::end_without_offset(after.end)));
  if (zw::end64_without_offset(after.end64) !=
      expected_end(before.end64, true, gone.size(), central_gone))
    out.push_back("ZIP64 end record");
  if (zw::locator_without_offset(after.locator) != zw::locator_without_offset(before.locator))
    out.push_back("ZIP64 locator");
  return out;
}

struct producer {
  const char* name;
  const char* needs;  // a program on PATH
  // Run in the folder of the members, which it takes in this order:
  // OASIS.TXT FILE_ID.DIZ docs/SCAN.RPT README.TXT SDN.ID. $A is the archive.
  const char* command;
};

const producer producers[] = {
    {"zip_descriptors", "zip",
     "zip -q -fd $A OASIS.TXT FILE_ID.DIZ docs/SCAN.RPT README.TXT SDN.ID"},
    {"zip_zip64", "zip", "zip -q -fz $A OASIS.TXT FILE_ID.DIZ docs/SCAN.RPT README.TXT SDN.ID"},
    {"zip_comment_and_folder", "zip",
     "printf 'The Board\\r\\n' | zip -q -z $A OASIS.TXT FILE_ID.DIZ docs docs/SCAN.RPT "
     "README.TXT SDN.ID"},
    // A self-extractor: a stub before the ZIP part, with the offsets counted
    // from the ZIP part as they were made, and adjusted to the stub.
    {"sfx_prefix", "zip",
     "zip -q -0 z.zip OASIS.TXT FILE_ID.DIZ docs/SCAN.RPT README.TXT SDN.ID && "
     "{ printf 'MZ'; head -c 3000 /dev/zero | tr '\\0' 'x'; cat z.zip; } > $A"},
    {"sfx_adjusted", "zip",
     "zip -q z.zip OASIS.TXT FILE_ID.DIZ docs/SCAN.RPT README.TXT SDN.ID && "
     "{ printf 'MZ'; head -c 3000 /dev/zero | tr '\\0' 'x'; cat z.zip; } > $A && zip -q -A $A"},
    {"p7zip", "7z",
     "7z a -tzip -bd $A OASIS.TXT FILE_ID.DIZ docs/SCAN.RPT README.TXT SDN.ID >/dev/null"},
    {"python_deflated", "python3",
     "python3 $P/make.py $A OASIS.TXT:DEFLATED FILE_ID.DIZ:DEFLATED docs/SCAN.RPT:STORED "
     "README.TXT:DEFLATED SDN.ID:STORED"},
    {"python_stream", "python3",
     "python3 $P/make.py - OASIS.TXT:DEFLATED FILE_ID.DIZ:DEFLATED docs/SCAN.RPT:STORED "
     "README.TXT:DEFLATED SDN.ID:STORED | cat > $A"},
};

struct deletion {
  const char* name;
  std::vector<std::string> members;  // as the command line names them
};

const deletion deletions[] = {
    {"first", {"oasis.txt"}},
    {"middle", {"README.TXT"}},
    {"last", {"sdn.id"}},
    {"in_folder", {"DOCS/scan.rpt"}},
    {"several", {"SDN.ID", "Oasis.Txt", "docs/SCAN.RPT"}},
};

void PrintTo(const producer& p, std::ostream* os) { *os << p.name; }
void PrintTo(const deletion& d, std::ostream* os) { *os << d.name; }

class delete_test : public ::testing::TestWithParam<std::tuple<producer, deletion>> {};

TEST_P(delete_test, only_the_named_members_go) {
  const auto& [p, d] = GetParam();
  if (run_shell(std::string("command -v ") + p.needs + " >/dev/null") != 0)
    GTEST_SKIP() << p.needs << " is not installed";
  temp_dir src, area;
  write_file(src / "OASIS.TXT", "Downloaded from the Oasis BBS, 24 hours a day!\r\n");
  write_file(src / "FILE_ID.DIZ", "Tool 1.0 - does a thing\r\n");
  fs::create_directory(src / "docs");
  write_file(src / "docs/SCAN.RPT", std::string(3000, 's') + "\r\nNo viruses found.\r\n");
  write_file(src / "README.TXT", "Read me first.\r\n");
  write_file(src / "SDN.ID", "SDN\r\n");
  const std::string archive = area / "TOOL.ZIP";
  const std::string command = producer_command(p.command, archive);
  ASSERT_EQ(run_shell("cd " + shell_quote(src.path()) + " && " + command), 0) << command;

  const std::string before_bytes = read_file(archive);
  const zw::archive before = zw::walk(before_bytes);
  ASSERT_EQ(before.error, "");
  const std::string verdicts_before = verdicts(archive);

  std::vector<std::string> args = {"-d", "TOOL.ZIP"};
  args.insert(args.end(), d.members.begin(), d.members.end());
  const run_result r = run_adder(args, area.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  for (const zw::member& m : before.members)
    for (const std::string& name : d.members)
      if (same_name(m.name, name)) {
        EXPECT_NE(r.out.find("deleted " + m.name + " from TOOL.ZIP\n"), std::string::npos) << r.out;
      }
  const zw::archive after = zw::walk(read_file(archive));
  for (const std::string& diff : deletion_differences(before, after, d.members))
    ADD_FAILURE() << diff;
  EXPECT_EQ(verdicts(archive), verdicts_before);

  // Asked again, there is nothing to delete, and the archive stays as it is.
  const zip_checks::file_identity now = identity_of(archive);
  const run_result again = run_adder(args, area.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out.find("deleted"), std::string::npos) << again.out;
  EXPECT_TRUE(identity_of(archive) == now);
}

INSTANTIATE_TEST_SUITE_P(producers, delete_test,
                         ::testing::Combine(::testing::ValuesIn(producers),
                                            ::testing::ValuesIn(deletions)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" +
                                  std::get<1>(info.param).name;
                         });

// An empty member written as a stream with ZIP64 sizes: its 24-byte data
// descriptor (signature, CRC 0, two 64-bit zeros) also reads as a 16-byte
// 32-bit one. Deleted, or given data, it must go whole, leaving nothing of
// its descriptor between the members around it.
struct empty_producer {
  const char* name;
  const char* needs;
  const char* empty;  // the empty member's stored name
  // Run in the folder of FILE_ID.DIZ, EMPTY.TXT (empty) and A.TXT.
  const char* command;
};

const empty_producer empty_producers[] = {
    {"zip_stdin", "zip", "-", "zip -q - FILE_ID.DIZ - A.TXT < EMPTY.TXT | cat > $A"},
    {"bsdtar_zip64", "bsdtar", "EMPTY.TXT",
     "bsdtar --format zip --options zip:zip64 -cf $A FILE_ID.DIZ EMPTY.TXT A.TXT"},
    {"python_force_zip64_stream", "python3", "EMPTY.TXT",
     "python3 $P/make.py - FILE_ID.DIZ:DEFLATED EMPTY.TXT:STORED:ZIP64 A.TXT:DEFLATED | cat > $A"},
};

void PrintTo(const empty_producer& p, std::ostream* os) { *os << p.name; }

class empty_member_test : public ::testing::TestWithParam<empty_producer> {};

TEST_P(empty_member_test, goes_whole_with_its_descriptor) {
  const empty_producer& p = GetParam();
  if (run_shell(std::string("command -v ") + p.needs + " >/dev/null") != 0)
    GTEST_SKIP() << p.needs << " is not installed";
  temp_dir src, area;
  write_file(src / "FILE_ID.DIZ", "Tool 1.0 - does a thing\r\n");
  write_file(src / "EMPTY.TXT", "");
  write_file(src / "A.TXT", "hi\n");
  const std::string archive = area / "T.ZIP";
  const std::string command = producer_command(p.command, archive);
  ASSERT_EQ(run_shell("cd " + shell_quote(src.path()) + " && " + command), 0) << command;
  const std::string pristine = read_file(archive);
  const zw::archive before = zw::walk(pristine);
  ASSERT_EQ(before.error, "");
  ASSERT_EQ(before.members.size(), 3u);
  const zw::member& empty = before.members[1];
  ASSERT_EQ(empty.name, p.empty);
  ASSERT_EQ(empty.descriptor.size(), 24u) << "the producer no longer writes a ZIP64 descriptor";
  ASSERT_TRUE(before.gaps.empty());
  const std::string verdicts_before = verdicts(archive);

  // Deleted: the file is shorter by the member's span up to the next local
  // header and by its central record, exactly.
  const run_result r = run_adder({"-d", "T.ZIP", p.empty}, area.path());
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string after_bytes = read_file(archive);
  EXPECT_EQ(after_bytes.size(),
            pristine.size() - (before.members[2].local_at - empty.local_at) - empty.central.size());
  for (const std::string& diff : deletion_differences(before, zw::walk(after_bytes), {p.empty}))
    ADD_FAILURE() << diff;
  EXPECT_EQ(verdicts(archive), verdicts_before);

  // Given data in place: the members around it come through whole, and
  // nothing of the old descriptor is left between them.
  write_file(archive, pristine);
  if (std::string(p.empty) != "-") {
    write_file(area / p.empty, "now it holds a line\r\n");
    const run_result put = run_adder({"-a", "T.ZIP", p.empty}, area.path());
    ASSERT_EQ(put.status, 0) << put.err;
    const zw::archive replaced = zw::walk(read_file(archive));
    ASSERT_EQ(replaced.error, "");
    EXPECT_TRUE(replaced.gaps.empty()) << replaced.gaps.size() << " stretches between structures";
    ASSERT_EQ(replaced.members.size(), 3u);
    EXPECT_EQ(replaced.members[2].local, before.members[2].local);
    EXPECT_EQ(replaced.members[2].data, before.members[2].data);
    EXPECT_EQ(run_shell("unzip -tqq " + shell_quote(archive) + " >/dev/null 2>&1"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(producers, empty_member_test, ::testing::ValuesIn(empty_producers),
                         [](const auto& info) { return std::string(info.param.name); });

// The plan looks each member's name up once, whatever the number of names:
// an upload of 70,001 empty members, 65,536 of them named for deletion,
// costs about what deleting one of them does, where comparing every member
// with every name took most of a minute.
TEST(delete_many, names_cost_no_more_than_the_walk) {
  if (run_shell("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  temp_dir area, keep;
  ASSERT_EQ(run_shell("python3 " + shell_quote(producers_dir + "/many_members.py") + " " +
                      shell_quote(keep / "M.ZIP") + " 70001 " + shell_quote(keep / "names")),
            0);
  const std::string pristine = read_file(keep / "M.ZIP");
  auto timed = [&](const std::string& names) {
    write_file(area / "T.ZIP", pristine);
    const auto start = std::chrono::steady_clock::now();
    // The names go through the shell's word splitting: one command line
    // of 800 KB is too long for a single word.
    const int status = run_shell("cd " + shell_quote(area.path()) + " && set -f && " +
                                 shell_quote(adder) + " -d T.ZIP $(" + names + ") >/dev/null");
    EXPECT_EQ(status, 0);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  const double one = timed("echo AD000005.TXT");
  const double many = timed("head -n 65536 " + shell_quote(keep / "names"));
  const zw::archive after = zw::walk(read_file(area / "T.ZIP"));
  ASSERT_EQ(after.error, "");
  EXPECT_EQ(after.members.size(), 70001u - 65536u);
  // Generous for a loaded machine or a sanitized build; the quadratic plan
  // took 40 s and more.
  EXPECT_LT(many, 4 * one + 3.0) << "one name " << one << " s, 65,536 names " << many << " s";

  // One more name than a plan may hold is refused, with nothing changed.
  write_file(area / "T.ZIP", pristine);
  const int status =
      run_shell("cd " + shell_quote(area.path()) + " && set -f && " + shell_quote(adder) +
                " -d T.ZIP $(head -n 65537 " + shell_quote(keep / "names") + ") >/dev/null 2>err");
  EXPECT_EQ(status, 1);
  EXPECT_EQ(read_file(area / "err"),
            "pkzip.exe: T.ZIP: more than 65536 members to delete, not changed\n");
  EXPECT_EQ(read_file(area / "T.ZIP"), pristine);
}

// -d removes only what the extractor's member list shows: a member the
// list leaves out is never one that dizscrub asked for, even when its name
// is a case-twin of one it did ask for.
TEST(delete_unlisted, members_the_list_leaves_out_stay) {
  if (run_shell("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  struct unlisted_case {
    const char* kind;      // as unlisted.py takes it
    std::string name;      // given to -d
    std::string unlisted;  // the stored name of the member that must stay
  } cases[] = {
      {"symlink", "ad.txt", "AD.TXT"},
      {"fifo", "ad.txt", "AD.TXT"},
      {"device", "ad.txt", "AD.TXT"},
      {"directory", "ad.txt", "AD.TXT"},
      {"dos_directory", "ad.txt", "AD.TXT"},
      {"control", "AD\x7f.TXT", "ad\x7f.txt"},
      {"empty", "", ""},
  };
  for (const unlisted_case& c : cases) {
    SCOPED_TRACE(c.kind);
    temp_dir area;
    ASSERT_EQ(run_shell("python3 " + shell_quote(producers_dir + "/unlisted.py") + " " +
                        shell_quote(area / "T.ZIP") + " " + c.kind),
              0);
    const zw::archive before = zw::walk(read_file(area / "T.ZIP"));
    ASSERT_EQ(before.error, "");
    ASSERT_EQ(before.members.size(), 4u);
    ASSERT_EQ(before.members[2].name, c.unlisted);
    // The list, as dizscrub reads it, has no line for that member.
    zip_checks::archiver_run listed = zip_checks::run_archiver(
        zip_checks::extractor, "-l", area.path(), area / "T.ZIP", "members.$$$");
    ASSERT_EQ(listed.status, 0) << listed.err;
    const std::string list = read_file(area / "members.$$$");
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;

    const run_result r = run_adder({"-d", "T.ZIP", c.name}, area.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const bool twin = c.name == "ad.txt";
    EXPECT_EQ(r.out,
              twin ? "deleted ad.txt from T.ZIP\n"
                   : "no member " + std::string(c.name == "" ? "" : "AD\\x7F.TXT") + " in T.ZIP\n");
    const zw::archive after = zw::walk(read_file(area / "T.ZIP"));
    ASSERT_EQ(after.error, "");
    ASSERT_EQ(after.members.size(), twin ? 3u : 4u);
    EXPECT_EQ(after.members[2].name, c.unlisted);
    EXPECT_EQ(zw::central_without_offset(after.members[2]),
              zw::central_without_offset(before.members[2]));
  }
}

// The files that boards and upload processors added to the archives of a
// real file area: deleted from every archive that holds them, all else
// byte for byte, and a second run changes nothing.
TEST(delete_real_area, added_files_go_and_nothing_else) {
  const fs::path area = DIZSCRUB_SOURCE_DIR "/../shared/fixtures/bbs-area";
  if (!fs::is_directory(area)) GTEST_SKIP() << "the fixture folder is missing: " << area.string();
  const std::vector<std::string> added = {"VIRUSCAN.RPT", "OASIS.TXT", "SDN.ID", "SIG/_ADVERT.TXT"};
  temp_dir work;
  std::size_t deleted = 0, archives = 0;
  for (const auto& e : fs::directory_iterator(area)) {
    if (!e.is_regular_file()) continue;
    const std::string bytes = read_file(e.path());
    const zw::archive before = zw::walk(bytes);
    std::size_t holds = 0;
    for (const zw::member& m : before.members)
      for (const std::string& n : added) holds += same_name(m.name, n);
    if (!before.error.empty() || holds == 0) continue;
    SCOPED_TRACE(e.path().filename().string());
    ++archives;
    const std::string archive = work / "A.ZIP";
    write_file(archive, bytes);
    const std::string verdicts_before = verdicts(archive);
    std::vector<std::string> args = {"-d", "A.ZIP"};
    args.insert(args.end(), added.begin(), added.end());
    const run_result r = run_adder(args, work.path());
    ASSERT_EQ(r.status, 0) << r.err;
    for (std::size_t at = r.out.find("deleted "); at != std::string::npos;
         at = r.out.find("\ndeleted ", at + 1))
      ++deleted;
    for (const std::string& diff :
         deletion_differences(before, zw::walk(read_file(archive)), added))
      ADD_FAILURE() << diff;
    EXPECT_EQ(verdicts(archive), verdicts_before);
    const zip_checks::file_identity once = identity_of(archive);
    EXPECT_EQ(run_adder(args, work.path()).status, 0);
    EXPECT_TRUE(identity_of(archive) == once) << "the second run rewrote the archive";
  }
  EXPECT_EQ(deleted, 28u) << "added files deleted from " << archives << " archives";
}

// The adder's other outcomes for a deletion, on one small archive: what is
// refused changes nothing, with one line on standard error.
class adder_line_test : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(dir_ / "FILE_ID.DIZ", "Tool 1.0\r\n");
    write_file(dir_ / "DESC.SDI", "Tool 1.0 (old style)\r\n");
    write_file(dir_ / "OASIS.TXT", "Downloaded from the Oasis BBS\r\n");
    write_file(dir_ / "TOOL.EXE", std::string(500, 'x'));
    ASSERT_EQ(run_shell("cd " + shell_quote(dir_.path()) +
                        " && zip -q TOOL.ZIP FILE_ID.DIZ DESC.SDI OASIS.TXT TOOL.EXE"
                        " && zip -q ONLY.ZIP FILE_ID.DIZ OASIS.TXT"
                        " && mkdir docs && mv OASIS.TXT docs/"
                        " && zip -q -r FOLDER.ZIP FILE_ID.DIZ docs"
                        " && rm -r FILE_ID.DIZ DESC.SDI docs TOOL.EXE"),
              0);
    write_file(dir_ / "file_id.diz", "Tool 1.0, cleaned\r\n");
    write_file(dir_ / "desc.sdi", "Tool 1.0 (old style), cleaned\r\n");
    write_file(dir_ / "comment.$$$", "A comment\r\n");
  }
  temp_dir dir_;
};

TEST_F(adder_line_test, refusals_change_nothing) {
  struct refusal {
    std::vector<std::string> args;
    int status;
    const char* says;  // part of the line on standard error
  } cases[] = {
      {{"-d", "ONLY.ZIP", "oasis.txt"}, 1, "would hold nothing but its description"},
      {{"-d", "FOLDER.ZIP", "docs/oasis.txt"}, 1, "would hold nothing but its description"},
      {{"-a", "ONLY.ZIP", "file_id.diz", "-d", "OASIS.TXT"},
       1,
       "would hold nothing but its description"},
      {{"-a", "TOOL.ZIP", "desc.sdi", "-d", "DESC.SDI"}, 1, "both put in and deleted"},
      {{"-a", "TOOL.ZIP", "file_id.diz", "FILE_ID.DIZ"}, 1, "given twice"},
      {{"-d", "TOOL.ZIP"}, 2, "usage"},
      {{"-d", "TOOL.ZIP", "oasis.txt", "-d", "tool.exe"}, 2, "usage"},
      {{"-a", "TOOL.ZIP", "-z", "comment.$$$"}, 2, "usage"},
      {{"-z", "TOOL.ZIP", "comment.$$$", "comment.$$$"}, 2, "usage"},
      {{"-a", "TOOL.ZIP", "file_id.diz", "-x", "comment.$$$"}, 1, "-x"},
  };
  const zip_checks::file_identity tool = identity_of(dir_ / "TOOL.ZIP");
  const zip_checks::file_identity only = identity_of(dir_ / "ONLY.ZIP");
  const zip_checks::file_identity folder = identity_of(dir_ / "FOLDER.ZIP");
  for (const refusal& c : cases) {
    std::string label;
    for (const std::string& a : c.args) label += " " + a;
    SCOPED_TRACE(label);
    const run_result r = run_adder(c.args, dir_.path());
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(zip_checks::count_lines(r.err), 1u) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(identity_of(dir_ / "TOOL.ZIP") == tool);
    EXPECT_TRUE(identity_of(dir_ / "ONLY.ZIP") == only);
    EXPECT_TRUE(identity_of(dir_ / "FOLDER.ZIP") == folder);
  }
}

// An archive whose mode says it is read-only is refused before its members
// are walked: the refusal comes first even for a name no member has and for
// a deletion the plan itself would refuse.
TEST_F(adder_line_test, read_only_archive_is_refused_before_the_walk) {
  for (const char* archive : {"TOOL.ZIP", "ONLY.ZIP"})
    ASSERT_EQ(chmod((dir_ / archive).c_str(), 0444), 0);
  const zip_checks::file_identity tool = identity_of(dir_ / "TOOL.ZIP");
  const std::vector<std::string> requests[] = {
      {"-d", "TOOL.ZIP", "VIRUSCAN.RPT"},
      {"-d", "TOOL.ZIP", "OASIS.TXT"},
      {"-a", "TOOL.ZIP", "file_id.diz", "-d", "VIRUSCAN.RPT"},
      {"-d", "ONLY.ZIP", "oasis.txt"},
  };
  for (const std::vector<std::string>& args : requests) {
    SCOPED_TRACE(args[2] + " " + args.back());
    const run_result r = run_adder(args, dir_.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "pkzip.exe: " + args[1] + ": archive is read-only, not changed\n");
  }
  EXPECT_TRUE(identity_of(dir_ / "TOOL.ZIP") == tool);
}

TEST_F(adder_line_test, a_name_no_member_has_changes_nothing) {
  const zip_checks::file_identity tool = identity_of(dir_ / "TOOL.ZIP");
  const run_result r = run_adder({"-d", "TOOL.ZIP", "VIRUSCAN.RPT"}, dir_.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "no member VIRUSCAN.RPT in TOOL.ZIP\n");
  EXPECT_TRUE(identity_of(dir_ / "TOOL.ZIP") == tool);
}

// Every change in one run of the adder gives the archive that the single
// commands give one after the other, in one rewrite, with one line for
// each change.
TEST_F(adder_line_test, combined_run_equals_the_single_commands) {
  temp_dir two;
  for (const char* f : {"TOOL.ZIP", "file_id.diz", "desc.sdi", "comment.$$$"})
    fs::copy_file(dir_ / f, two / f, fs::copy_options::copy_symlinks);
  write_file(dir_ / "new.txt", "A new member\r\n");
  fs::copy_file(dir_ / "new.txt", two / "new.txt");
  // The same dates on both sides, so that the date words agree.
  ASSERT_EQ(run_shell("touch -d '1996-05-04 03:02:00' " + shell_quote(dir_.path()) + "/*.* " +
                      shell_quote(two.path()) + "/*.*"),
            0);

  const run_result all = run_adder({"-a", "TOOL.ZIP", "file_id.diz", "desc.sdi", "new.txt", "-z",
                                    "comment.$$$", "-d", "oasis.txt"},
                                   dir_.path());
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out,
            "replaced FILE_ID.DIZ in TOOL.ZIP (19 bytes)\n"
            "replaced DESC.SDI in TOOL.ZIP (31 bytes)\n"
            "deleted OASIS.TXT from TOOL.ZIP\n"
            "added new.txt to TOOL.ZIP (14 bytes)\n"
            "set the comment of TOOL.ZIP (11 bytes)\n");
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-a", "TOOL.ZIP", "file_id.diz"},
                                             {"-a", "TOOL.ZIP", "desc.sdi"},
                                             {"-d", "TOOL.ZIP", "OASIS.TXT"},
                                             {"-a", "TOOL.ZIP", "new.txt"},
                                             {"-z", "TOOL.ZIP", "comment.$$$"}}) {
    const run_result r = run_adder(args, two.path());
    ASSERT_EQ(r.status, 0) << r.err;
  }
  EXPECT_EQ(read_file(dir_ / "TOOL.ZIP"), read_file(two / "TOOL.ZIP"));
  EXPECT_EQ(run_shell("unzip -tqq " + shell_quote(dir_ / "TOOL.ZIP") + " >/dev/null 2>&1"), 0);

  // Nothing left to change: the same command leaves the archive alone.
  const zip_checks::file_identity done = identity_of(dir_ / "TOOL.ZIP");
  const run_result again = run_adder({"-a", "TOOL.ZIP", "file_id.diz", "desc.sdi", "new.txt", "-z",
                                      "comment.$$$", "-d", "oasis.txt"},
                                     dir_.path());
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out,
            "no member oasis.txt in TOOL.ZIP\n"
            "unchanged FILE_ID.DIZ in TOOL.ZIP\n"
            "unchanged DESC.SDI in TOOL.ZIP\n"
            "unchanged new.txt in TOOL.ZIP\n"
            "unchanged the comment of TOOL.ZIP\n");
  EXPECT_TRUE(identity_of(dir_ / "TOOL.ZIP") == done);
}

}  // namespace
