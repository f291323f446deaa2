// The decoders of the early methods (shrunk, reduced, imploded) against
// real archives of the early archivers, kept beside the project in
// shared/fixtures/legacy-zip/ with a manifest of every member's method,
// flags, sizes and CRC. Every member decodes to its stated size and CRC,
// and to the very bytes Info-ZIP unzip and 7z give where they decode it.
// Then one member of each archive is named as a description in a copy, and
// dizscrub and the adder run over it: the description goes back deflated
// (or stored), and every other byte stays.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "archivers/zip_reader.h"
#include "archivers/zip_unpack.h"
#include "platform/fd.h"
#include "tests/support/descriptions.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"
#include "tests/support/zip_walk.h"
#include "zip_checks.h"

namespace {

namespace fs = std::filesystem;
namespace zw = test_support::zip_walk;
using namespace zip_checks;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

const std::string fixtures = DIZSCRUB_SOURCE_DIR "/../shared/fixtures/legacy-zip";

nlohmann::json manifest() {
  std::ifstream in(fixtures + "/manifest.json");
  return nlohmann::json::parse(in);
}

std::uint32_t crc_of(const std::string& data) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Each member's data as the extractor's decoders give it, in central order;
// the failure's text for a member they refuse.
struct decoded {
  std::uint16_t method = 0, flags = 0;
  std::uint64_t csize = 0, usize = 0;
  std::string data, error;
};

std::vector<decoded> decode_all(const std::string& path) {
  std::vector<decoded> out;
  platform::unique_fd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!fd || fstat(fd.get(), &st) != 0) return out;
  zip::reader r(fd.get(), static_cast<std::uint64_t>(st.st_size), path);
  zip::member m;
  while (r.next(m)) {
    decoded d{m.method, m.flags, m.csize, m.usize, {}, {}};
    try {
      zip::unpacker u(r, m);
      std::vector<unsigned char> buf(4096);
      while (std::size_t n = u.read(buf.data(), buf.size()))
        d.data.append(reinterpret_cast<char*>(buf.data()), n);
    } catch (const std::exception& e) {
      d.error = e.what();
    }
    out.push_back(std::move(d));
  }
  return out;
}

// The contents of every file a tool extracted from the archive.
std::set<std::string> extracted_by(const std::string& command) {
  temp_dir dir;
  std::set<std::string> files;
  test_support::run_shell("cd " + shell_quote(dir.path()) + " && " + command +
                          " >/dev/null 2>&1 </dev/null");
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) files.insert(read_file(e.path()));
  return files;
}

bool is_legacy(int method) { return method >= 1 && method <= 6; }

TEST(legacy_fixtures, every_member_decodes_to_its_size_and_crc_and_as_unzip_and_7z_give_it) {
  if (!fs::exists(fixtures + "/manifest.json"))
    GTEST_SKIP() << fixtures << " is missing: the early archivers' archives live beside the "
                 << "project, not in it";
  const bool have_unzip = test_support::run_shell("command -v unzip >/dev/null") == 0;
  const bool have_7z = test_support::run_shell("command -v 7z >/dev/null") == 0;
  std::set<int> methods_seen;
  const nlohmann::json all = manifest();
  for (const auto& a : all["archives"]) {
    const std::string path = fixtures + "/" + a["file"].get<std::string>();
    SCOPED_TRACE(path);
    const std::vector<decoded> got = decode_all(path);
    const auto& members = a["members"];
    ASSERT_EQ(got.size(), members.size());
    const std::set<std::string> by_unzip =
        have_unzip ? extracted_by("unzip -qq -o " + shell_quote(path)) : std::set<std::string>{};
    const std::set<std::string> by_7z =
        have_7z ? extracted_by("7z x -y " + shell_quote(path)) : std::set<std::string>{};
    for (std::size_t i = 0; i < got.size(); ++i) {
      const auto& want = members[i];
      const decoded& d = got[i];
      SCOPED_TRACE(want["name"].get<std::string>());
      const int method = want["method"];
      EXPECT_EQ(d.method, method);
      EXPECT_EQ(d.flags, want["flag"].get<int>());
      EXPECT_EQ(d.csize, want["csize"].get<std::uint64_t>());
      EXPECT_EQ(d.usize, want["usize"].get<std::uint64_t>());
      if (method != 0 && method != 8 && !is_legacy(method)) {
        EXPECT_NE(d.error.find("packed with method " + std::to_string(method) + " ("),
                  std::string::npos)
            << d.error;
        continue;
      }
      methods_seen.insert(method);
      ASSERT_EQ(d.error, "");
      EXPECT_EQ(d.data.size(), want["usize"].get<std::uint64_t>());
      char crc[9];
      std::snprintf(crc, sizeof crc, "%08x", crc_of(d.data));
      EXPECT_EQ(crc, want["crc"].get<std::string>());
      if (have_unzip && want["unzip"] == "ok") {
        EXPECT_TRUE(by_unzip.count(d.data)) << "unzip gives other bytes";
      }
      if (have_7z && want["7z"] == "ok") {
        EXPECT_TRUE(by_7z.count(d.data)) << "7z gives other bytes";
      }
    }
  }
  EXPECT_EQ(methods_seen, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 8}));
}

// The archive with member i named `name`, every other byte as it was and
// the offsets behind the name moved. The fixtures have no ZIP64 records.
std::string renamed(const std::string& bytes, std::size_t i, const std::string& name) {
  const zw::archive a = zw::walk(bytes);
  const zw::member& m = a.members[i];
  const std::size_t old_len = zw::get(m.local, 26, 2);
  const std::ptrdiff_t grow =
      static_cast<std::ptrdiff_t>(name.size()) - static_cast<std::ptrdiff_t>(old_len);
  std::string out = bytes;
  std::size_t cd_at = static_cast<std::size_t>(zw::get(a.end, 16, 4)) + a.bias;
  out.replace(m.local_at + 30, old_len, name);
  zw::put(out, m.local_at + 26, 2, name.size());
  cd_at += grow;
  std::size_t at = cd_at;
  for (std::size_t k = 0; k < a.members.size(); ++k) {
    const zw::member& x = a.members[k];
    if (x.local_at > m.local_at) zw::put(out, at + 42, 4, zw::get(out, at + 42, 4) + grow);
    if (k == i) {
      out.replace(at + 46, x.name.size(), name);
      zw::put(out, at + 28, 2, name.size());
    }
    at += x.central.size() + (k == i ? grow : 0);
  }
  const std::size_t end_at = out.size() - a.end.size();
  zw::put(out, end_at + 12, 4, zw::get(out, end_at + 12, 4) + grow);
  zw::put(out, end_at + 16, 4, zw::get(out, end_at + 16, 4) + grow);
  return out;
}

// The member to stand as the description: the first text member in an
// early method, else the first member in one.
std::size_t pick_member(const nlohmann::json& members) {
  std::size_t first = members.size();
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (!is_legacy(members[i]["method"])) continue;
    std::string n = members[i]["name"];
    for (char& c : n) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (n.ends_with(".txt") || n.ends_with(".doc")) return i;
    if (first == members.size()) first = i;
  }
  return first;
}

std::size_t deflated_size(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  std::size_t n = z.total_out;
  deflateEnd(&z);
  return n;
}

// What the put-back description keeps of the early-method member it
// replaces, and what changes with its method: now `method`, version needed
// at least 2.0, flag bits 1 to 3 clear.
std::vector<std::string> put_back_differences(const zw::member& b, const zw::member& a,
                                              std::uint64_t method) {
  std::vector<std::string> out;
  auto same = [&](const std::string& what, const std::string& x, const std::string& y) {
    if (x != y) out.push_back(first_difference("description's " + what, x, y));
  };
  if (a.method != method) out.push_back("method " + std::to_string(a.method));
  if (zw::get(a.local, 8, 2) != method) out.push_back("local method");
  if (a.flags != (b.flags & ~0xeu)) out.push_back("flags " + hex(a.flags));
  if (zw::get(a.local, 6, 2) != (zw::get(b.local, 6, 2) & ~0xeu)) out.push_back("local flags");
  for (auto [what, was, now] :
       {std::tuple{"central", zw::get(b.central, 6, 2), zw::get(a.central, 6, 2)},
        std::tuple{"local", zw::get(b.local, 4, 2), zw::get(a.local, 4, 2)}})
    if ((now & 0xff) != std::max<std::uint64_t>(was & 0xff, 20) || (now >> 8) != (was >> 8))
      out.push_back(std::string(what) + " version needed " + hex(now) + " after " + hex(was));
  same("name", b.name, a.name);
  same("date and time", b.central.substr(12, 4), a.central.substr(12, 4));
  same("version made by", b.central.substr(4, 2), a.central.substr(4, 2));
  same("disk and attributes", b.central.substr(34, 8), a.central.substr(34, 8));
  same("central extra", b.extra, a.extra);
  same("comment", b.comment, a.comment);
  return out;
}

TEST(legacy_fixtures, a_member_named_as_the_description_goes_back_deflated_and_nothing_else_moves) {
  if (!fs::exists(fixtures + "/manifest.json"))
    GTEST_SKIP() << fixtures << " is missing: the early archivers' archives live beside the "
                 << "project, not in it";
  const nlohmann::json all = manifest();
  for (const auto& a : all["archives"]) {
    const std::size_t pick = pick_member(a["members"]);
    if (pick == a["members"].size()) continue;
    SCOPED_TRACE(a["file"].get<std::string>() + ", member " + std::to_string(pick));
    temp_dir area;
    const std::string archive = area / "legacy.zip";
    write_file(archive, renamed(read_file(fixtures + "/" + a["file"].get<std::string>()), pick,
                                "FILE_ID.DIZ"));
    const zw::archive before = zw::walk(read_file(archive));
    ASSERT_EQ(before.error, "");
    ASSERT_EQ(description_index(before), pick);

    // dizscrub over it: the description comes out through the decoders;
    // whatever the filter makes of it, only the description may change.
    const std::string old_bytes = read_file(archive);
    ASSERT_EQ(run_scrub(area.path()), 0);
    const zw::archive scrubbed = zw::walk(read_file(archive));
    for (const std::string& diff : outside_differences(before, scrubbed, pick))
      ADD_FAILURE() << diff;
    const bool rewritten = read_file(archive) != old_bytes;
    if (rewritten) {
      ASSERT_EQ(scrubbed.members.size(), before.members.size());
      const std::uint16_t now = scrubbed.members[pick].method;
      EXPECT_TRUE(now == 0 || now == 8) << now;
      for (const std::string& diff :
           put_back_differences(before.members[pick], scrubbed.members[pick], now))
        ADD_FAILURE() << diff;
    }

    // The adder with a new description, dated as the extractor dates the
    // member, so that its date words and time fields stay.
    temp_dir work;
    archiver_run x = run_archiver(extractor, "-o", work.path(), archive);
    ASSERT_EQ(x.status, 0) << x.err;
    struct stat st {};
    ASSERT_EQ(stat((work / "file_id.diz").c_str(), &st), 0);
    write_file(work / "file_id.diz", test_support::cleaned);
    const struct timespec times[2] = {st.st_mtim, st.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, (work / "file_id.diz").c_str(), times, 0), 0);
    archiver_run add = run_archiver(adder, "-a", work.path(), archive);
    ASSERT_EQ(add.status, 0) << add.err;
    const zw::archive after = zw::walk(read_file(archive));
    for (const std::string& diff : outside_differences(before, after, pick)) ADD_FAILURE() << diff;
    ASSERT_EQ(after.members.size(), before.members.size());
    // A member dizscrub put back deflated or stored keeps that method.
    const std::size_t cleaned_size = test_support::cleaned.size();
    const std::uint64_t method = rewritten ? scrubbed.members[pick].method
                                 : deflated_size(test_support::cleaned) < cleaned_size ? 8
                                                                                       : 0;
    for (const std::string& diff :
         put_back_differences(before.members[pick], after.members[pick], method))
      ADD_FAILURE() << diff;
    EXPECT_EQ(member_text(archive, pick), test_support::cleaned);
    EXPECT_EQ(test_support::capture_output("unzip -p " + shell_quote(archive) +
                                           " FILE_ID.DIZ 2>/dev/null"),
              test_support::cleaned);

    // Put back again, it is found unchanged.
    const file_identity once = identity_of(archive);
    add = run_archiver(adder, "-a", work.path(), archive);
    EXPECT_EQ(add.status, 0) << add.err;
    EXPECT_TRUE(identity_of(archive) == once) << "the second add rewrote the archive";
  }
}

}  // namespace
