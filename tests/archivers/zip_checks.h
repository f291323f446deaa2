#pragma once

// What the black-box tests of the archivers check on an archive before and
// after a run: the structure outside the description, the description's kept
// fields, and the verdicts of other tools. The structure comes from the
// tests' own walker, the description's text from python's zipfile, so
// neither shares anything with the archivers.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/zip_walk.h"

namespace zip_checks {

namespace zw = test_support::zip_walk;
using test_support::shell_quote;

inline const std::string extractor = DIZSCRUB_LIBEXEC "/dos/pkunzip.exe";
inline const std::string adder = DIZSCRUB_LIBEXEC "/dos/pkzip.exe";
// The password of the encrypted members some fixtures hold.
inline const std::string password = "secret";

inline std::string hex(std::uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
  return buf;
}

// Where two byte strings first differ, as a message.
inline std::string first_difference(const std::string& what, const std::string& a,
                                    const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return what + " differs at byte " + std::to_string(i) + " (sizes " + std::to_string(a.size()) +
         " and " + std::to_string(b.size()) + ")";
}

// Index in central-directory order of the first member named like the
// description without regard to case; npos when there is none.
inline std::size_t description_index(const zw::archive& a,
                                     const std::string& name = "file_id.diz") {
  for (std::size_t i = 0; i < a.members.size(); ++i) {
    const std::string& n = a.members[i].name;
    if (n.size() == name.size() && std::equal(n.begin(), n.end(), name.begin(), [](char x, char y) {
          return std::tolower(static_cast<unsigned char>(x)) ==
                 std::tolower(static_cast<unsigned char>(y));
        }))
      return i;
  }
  return std::string::npos;
}

// Every difference between two walks outside member d (in central order):
// each other member's local header, data, descriptor and central record
// apart from its offset, the prefix and how offsets relate to it, the order
// of the members in the file, the bytes between structures, and the end
// records apart from offsets.
inline std::vector<std::string> outside_differences(const zw::archive& before,
                                                    const zw::archive& after, std::size_t d) {
  std::vector<std::string> out;
  if (!before.error.empty()) out.push_back("before: " + before.error);
  if (!after.error.empty()) out.push_back("after: " + after.error);
  if (!out.empty()) return out;
  if (before.members.size() != after.members.size())
    return {"member count " + std::to_string(before.members.size()) + " became " +
            std::to_string(after.members.size())};
  if (before.prefix != after.prefix)
    out.push_back(first_difference("prefix", before.prefix, after.prefix));
  if (before.bias != after.bias)
    out.push_back("offsets relative to " + std::to_string(before.bias) + " became relative to " +
                  std::to_string(after.bias));
  // Each member's place in the file, by where its local header sits.
  auto ranks = [](const zw::archive& a) {
    std::vector<std::size_t> order(a.members.size()), rank(a.members.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return a.members[x].local_at < a.members[y].local_at;
    });
    for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
    return rank;
  };
  const std::vector<std::size_t> rank_before = ranks(before), rank_after = ranks(after);
  for (std::size_t i = 0; i < before.members.size(); ++i) {
    const zw::member& b = before.members[i];
    const zw::member& a = after.members[i];
    std::string who = "member " + std::to_string(i) + " ";
    if (rank_before[i] != rank_after[i]) out.push_back(who + "moved among the members");
    if (i == d) continue;
    if (b.local != a.local) out.push_back(first_difference(who + "local header", b.local, a.local));
    if (b.data != a.data) out.push_back(first_difference(who + "data", b.data, a.data));
    if (b.descriptor != a.descriptor)
      out.push_back(first_difference(who + "data descriptor", b.descriptor, a.descriptor));
    std::string bc = zw::central_without_offset(b), ac = zw::central_without_offset(a);
    if (bc != ac) out.push_back(first_difference(who + "central record", bc, ac));
  }
  if (before.gaps.size() != after.gaps.size())
    out.push_back(std::to_string(before.gaps.size()) + " stretches between structures became " +
                  std::to_string(after.gaps.size()));
  else
    for (std::size_t i = 0; i < before.gaps.size(); ++i)
      if (before.gaps[i].second != after.gaps[i].second)
        out.push_back(
            first_difference("bytes between structures at " + std::to_string(before.gaps[i].first),
                             before.gaps[i].second, after.gaps[i].second));
  if (zw::end_without_offset(before.end) != zw::end_without_offset(after.end))
    out.push_back(first_difference("end record", before.end, after.end));
  if (zw::end64_without_offset(before.end64) != zw::end64_without_offset(after.end64))
    out.push_back(first_difference("ZIP64 end record", before.end64, after.end64));
  if (zw::locator_without_offset(before.locator) != zw::locator_without_offset(after.locator))
    out.push_back(first_difference("ZIP64 locator", before.locator, after.locator));
  return out;
}

// What the rewritten description must keep of the old one: name, flags but
// bit 3, method, date and time words, version fields, attributes, extra
// fields and comment; and what it must be now: without a data descriptor,
// its local header carrying its CRC and sizes.
inline std::vector<std::string> description_differences(const zw::member& b, const zw::member& a) {
  std::vector<std::string> out;
  auto same = [&](const std::string& what, const std::string& x, const std::string& y) {
    if (x != y) out.push_back(first_difference("description's " + what, x, y));
  };
  // x: what the field should hold, y: what it holds.
  auto word = [&](const std::string& what, std::uint64_t x, std::uint64_t y) {
    if (x != y) out.push_back("description's " + what + " is " + hex(y) + ", should be " + hex(x));
  };
  same("name", b.name, a.name);
  word("flags", b.flags & ~8u, a.flags);
  word("method", b.method, a.method);
  word("date word", b.date, a.date);
  word("time word", b.time, a.time);
  same("central version fields", b.central.substr(4, 4), a.central.substr(4, 4));
  same("disk and attributes", b.central.substr(34, 8), a.central.substr(34, 8));
  same("central extra", zw::extra_without_zip64(b.extra), zw::extra_without_zip64(a.extra));
  same("comment", b.comment, a.comment);
  if (a.local.size() < 30 || b.local.size() < 30) return out;
  std::size_t bn = zw::get(b.local, 26, 2), an = zw::get(a.local, 26, 2);
  word("local version needed", zw::get(b.local, 4, 2), zw::get(a.local, 4, 2));
  word("local flags", zw::get(b.local, 6, 2) & ~8u, zw::get(a.local, 6, 2));
  word("local method", zw::get(b.local, 8, 2), zw::get(a.local, 8, 2));
  same("local date and time", b.local.substr(10, 4), a.local.substr(10, 4));
  same("local name", b.local.substr(30, bn), a.local.substr(30, an));
  same("local extra", zw::extra_without_zip64(b.local.substr(30 + bn)),
       zw::extra_without_zip64(a.local.substr(30 + an)));
  if (!a.descriptor.empty()) out.push_back("description still has a data descriptor");
  word("local CRC (the central one)", a.crc, zw::get(a.local, 14, 4));
  for (auto [at, value] : {std::pair{18, a.csize}, std::pair{22, a.usize}}) {
    std::uint64_t field = zw::get(a.local, at, 4);
    if (field != 0xffffffff && field != value)
      out.push_back("description's local size at " + std::to_string(at) + " is " + hex(field) +
                    ", the central one " + hex(value));
  }
  return out;
}

// Text of the member at index i (central order) as python's zipfile reads
// it, CRC checked; "<error ...>" when it cannot.
inline std::string member_text(const std::string& archive, std::size_t i) {
  return test_support::capture_output(
      "python3 -c 'import sys, zipfile\n"
      "try:\n"
      "  z = zipfile.ZipFile(sys.argv[1]); "
      "sys.stdout.buffer.write(z.read(z.infolist()[int(sys.argv[2])]))\n"
      "except Exception as e: print(\"<error\", type(e).__name__, e, \">\")' " +
      shell_quote(archive) + " " + std::to_string(i) + " 2>&1");
}

// What unzip -t, python's testzip, bsdtar -tf and 7z t say of an archive,
// each reduced to its exit status (python: the first bad member or the
// exception), with the password of encrypted members given.
inline std::string verdicts(const std::string& archive) {
  std::string q = shell_quote(archive), p = shell_quote(password);
  auto status = [](const std::string& cmd) {
    return std::to_string(test_support::run_shell(cmd + " >/dev/null 2>&1 </dev/null"));
  };
  std::string py = test_support::capture_output(
      "python3 -c 'import sys, zipfile\n"
      "try:\n"
      "  z = zipfile.ZipFile(sys.argv[1]); z.setpassword(sys.argv[2].encode()); "
      "print(z.testzip())\n"
      "except Exception as e: print(type(e).__name__)' " +
      q + " " + p + " 2>&1");
  while (!py.empty() && py.back() == '\n') py.pop_back();
  return "unzip -t: " + status("unzip -t -P " + p + " " + q) + ", python testzip: " + py +
         ", bsdtar -tf: " + status("bsdtar -tf " + q) +
         ", 7z t: " + status("7z t -p" + p + " " + q);
}

// Runs the built dizscrub over the archives in dir with the shipped archivers
// and no keys; its exit status.
inline int run_scrub(const std::string& dir, const std::string& pattern = "*.zip") {
  return test_support::run_shell(
      "cd " + shell_quote(dir) + " && DIZSCRUB_DRIVE=" + shell_quote(DIZSCRUB_LIBEXEC) + " " +
      shell_quote(DIZSCRUB_BIN) + " " + shell_quote(pattern) + " </dev/null >/dev/null 2>&1");
}

// One run of an archiver in dir: its exit status and what it wrote.
struct archiver_run {
  int status = -1;
  std::string out, err;
};

inline archiver_run run_archiver(const std::string& program, const std::string& option,
                                 const std::string& dir, const std::string& archive,
                                 const std::string& name = "file_id.diz") {
  test_support::temp_dir logs;
  archiver_run r;
  r.status = test_support::run_shell("cd " + shell_quote(dir) + " && " + shell_quote(program) +
                                     " " + option + " " + shell_quote(archive) + " " +
                                     shell_quote(name) + " >" + shell_quote(logs / "out") + " 2>" +
                                     shell_quote(logs / "err") + " </dev/null");
  r.out = test_support::read_file(logs / "out");
  r.err = test_support::read_file(logs / "err");
  return r;
}

inline std::size_t count_lines(const std::string& s) {
  return static_cast<std::size_t>(std::count(s.begin(), s.end(), '\n'));
}

// What a run that leaves an archive alone must keep: bytes, inode and
// modification time to the nanosecond.
struct file_identity {
  std::string bytes;
  ino_t inode{};
  std::int64_t mtime_ns{};
  bool operator==(const file_identity&) const = default;
};

inline file_identity identity_of(const std::string& path) {
  file_identity f;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return f;
  f.bytes = test_support::read_file(path);
  f.inode = st.st_ino;
  f.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
  return f;
}

// Runs dizscrub over dir, which holds the archive (walked as `before`, with
// the verdicts `verdicts_before`), and checks that only the description
// changed, to `clean`; then that a second run leaves the archive exactly
// as it is.
inline void expect_only_description_cleaned(const std::string& dir, const std::string& archive,
                                            const zw::archive& before, const std::string& clean,
                                            const std::string& verdicts_before) {
  const std::size_t d = description_index(before);
  ASSERT_EQ(run_scrub(dir), 0);
  const zw::archive after = zw::walk(test_support::read_file(archive));
  for (const std::string& diff : outside_differences(before, after, d)) ADD_FAILURE() << diff;
  if (after.error.empty() && after.members.size() == before.members.size()) {
    for (const std::string& diff : description_differences(before.members[d], after.members[d]))
      ADD_FAILURE() << diff;
    EXPECT_EQ(member_text(archive, d), clean);
  }
  EXPECT_EQ(verdicts(archive), verdicts_before);

  // A second run finds nothing to drop and leaves the archive alone.
  const file_identity cleaned = identity_of(archive);
  ASSERT_EQ(run_scrub(dir), 0);
  EXPECT_TRUE(identity_of(archive) == cleaned) << "the second run rewrote the archive";
}

}  // namespace zip_checks
