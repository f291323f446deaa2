// A power loss right after the adder must find either the old archive or
// the whole new one on disk: the new archive's data is flushed before it is
// renamed over the old one, and the directory holding the rename is flushed
// after it. Shown by logging the calls of a real run with a preloaded shim.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fault_kit.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

struct call {
  std::string pid;
  std::vector<std::string> fields;  // the call's name first
};

std::vector<call> parse_log(const std::string& text) {
  std::vector<call> calls;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    call c;
    std::istringstream fields(line);
    std::string f;
    std::getline(fields, c.pid, '\t');
    while (std::getline(fields, f, '\t')) c.fields.push_back(f);
    if (!c.fields.empty()) calls.push_back(c);
  }
  return calls;
}

std::string ino_of(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return std::to_string(st.st_ino);
}

TEST(faults_power_loss, adder_flushes_new_archive_before_rename_and_directory_after) {
  temp_dir area;
  fs::create_directory(area / "incoming");
  const std::string archive = area / "incoming/A.ZIP";
  zip_cli(archive, {{"FILE_ID.DIZ", tagged}, {"TOOL.EXE", std::string(70000, 'x')}});
  const std::string log = area / "calls.log";

  // The shipped adder is linked fully static, and a preloaded shim never
  // reaches such a program: the drive gets the same adder linked against
  // the shared C library, beside the shipped extractor.
  const std::string drive = area / "drive";
  fs::create_directories(drive + "/dos");
  fs::copy_file(DIZSCRUB_LIBEXEC "/dos/pkunzip.exe", drive + "/dos/pkunzip.exe");
  fs::copy_file(PKZIP_TRACED, drive + "/dos/pkzip.exe");
  launch how = scrub_in(area.path(), "incoming/*.ZIP", drive);
  how.env["LD_PRELOAD"] = SYSCALL_LOG_SO;
  how.env["SYSCALL_LOG"] = log;
#if defined(__SANITIZE_ADDRESS__)
  // The shim loads ahead of the sanitizer runtime, which would refuse that.
  const char* asan = std::getenv("ASAN_OPTIONS");
  how.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
#endif
  outcome r = run(how);
  ASSERT_EQ(r.status, 0) << r.output;
  auto members = members_of(archive);
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].data, cleaned);

  // The rename of a temporary file over the archive, by the adder.
  const std::vector<call> calls = parse_log(read_file(log));
  const std::string dir_ino = ino_of(area / "incoming");
  const std::string archive_ino = ino_of(archive);  // the temporary file's inode
  std::size_t at = calls.size();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const auto& f = calls[i].fields;
    if (f[0] == "rename" && f.size() == 7 && f[4] == "A.ZIP" && f[6] == "0") {
      EXPECT_EQ(at, calls.size()) << "a second rename over the archive";
      at = i;
    }
  }
  ASSERT_LT(at, calls.size()) << "no rename over the archive in the log:\n" << read_file(log);
  const call& rename = calls[at];
  const std::string temp_name = rename.fields[2];
  EXPECT_EQ(temp_name[0], '.');
  EXPECT_EQ(rename.fields[1], dir_ino);
  EXPECT_EQ(rename.fields[3], dir_ino);

  // Before it: the new archive opened (without a name, or under the
  // temporary one), then flushed through the same descriptor, which is
  // still open: the flushed inode is the one the rename put in place.
  std::map<std::string, std::string> open_fds;  // fd -> path, for the adder
  bool file_flushed = false;
  for (std::size_t i = 0; i < at; ++i) {
    if (calls[i].pid != rename.pid) continue;
    const auto& f = calls[i].fields;
    if (f[0] == "open" && f.size() == 4 && f[3] != "-1") open_fds[f[3]] = f[1];
    if (f[0] == "close" && f.size() == 4) open_fds.erase(f[1]);
    if ((f[0] == "fsync" || f[0] == "fdatasync") && f.size() == 6 && f[5] == "0" &&
        f[2].ends_with(":" + archive_ino) && open_fds.count(f[1]))
      file_flushed = true;
  }
  EXPECT_TRUE(file_flushed) << "the new archive was not flushed before the rename";

  // After it: a descriptor on the archive's directory flushed.
  bool dir_flushed = false;
  for (std::size_t i = at + 1; i < calls.size(); ++i) {
    const auto& f = calls[i].fields;
    if (calls[i].pid == rename.pid && (f[0] == "fsync" || f[0] == "fdatasync") && f.size() == 6 &&
        f[3] == "d" && f[2].ends_with(":" + dir_ino) && f[5] == "0")
      dir_flushed = true;
  }
  EXPECT_TRUE(dir_flushed) << "the archive's directory was not flushed after the rename";
}

}  // namespace
