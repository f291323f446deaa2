// Runs the extractor and the adder in-process on arbitrary archive bytes.
//
// Input: one byte n, then n bytes of new description (fewer if the input
// ends), then the archive. In a private working directory the archive is
// written as ARCHIVE.ZIP and the programs run as scrub runs them:
//
//   pkunzip.exe -o ARCHIVE.ZIP file_id.diz
//   pkzip.exe -a ARCHIVE.ZIP file_id.diz   (file_id.diz holding the new bytes)
//
// Whatever the bytes, neither may crash, leak or hang, and:
// - a failed extraction leaves no file_id.diz and nothing else behind; a
//   successful one leaves the data and date of the first member named
//   file_id.diz without regard to case, as libzip reads them from memory;
// - a failed add leaves the archive byte for byte as it was and nothing
//   behind; a successful one leaves an archive that opens, keeps its own
//   last-write time and every other member, adds no second description, and
//   whose first description member has the new bytes and date and comes out
//   again through the extractor.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fault.h"
#include "fuzz/work_dir.h"

// The programs' entry points, renamed in this build (see CMakeLists.txt).
int scrub_fuzz_pkunzip_main(int argc, char** argv);
int scrub_fuzz_pkzip_main(int argc, char** argv);

namespace {

constexpr char archive_name[] = "ARCHIVE.ZIP";
constexpr char diz[] = "file_id.diz";

// Last-write times given to the files before a program runs: even seconds
// in January, which an MS-DOS date and time hold exactly.
constexpr time_t archive_time = 946684800 + 86400 * 3 + 7200;  // 2000-01-04
constexpr time_t diz_time = 978307200 + 86400 * 9 + 4242;      // 2001-01-10

[[noreturn]] void fault(const char* what) { fuzz::fault("archive_fuzz", what); }

bool write_file(const char* name, const void* data, std::size_t size, time_t mtime) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, p + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  bool ok = done == size && ::futimens(fd, times) == 0;
  return ::close(fd) == 0 && ok;
}

std::optional<std::string> read_file(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  if (n < 0) return std::nullopt;
  return out;
}

// The names in the working directory.
std::set<std::string> entries() {
  std::set<std::string> names;
  DIR* d = ::opendir(".");
  if (!d) fault("cannot list the working directory");
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace(n);
  }
  ::closedir(d);
  return names;
}

void clear_directory() {
  for (const std::string& name : entries()) {
    if (::unlink(name.c_str()) != 0) fault("cannot empty the working directory");
  }
}

int run(int (*program)(int, char**), const char* argv0, const char* option) {
  std::string a0 = argv0, a1 = option, a2 = archive_name, a3 = diz;
  char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), nullptr};
  return program(4, argv);
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// What libzip makes of an archive, read from memory or from a path, apart
// from the programs' own source.
struct view {
  zip_t* za = nullptr;
  ~view() {
    if (za) zip_discard(za);
  }

  bool open_memory(const void* data, std::size_t size) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(data, size, 0, &error);
    if (src) {
      za = zip_open_from_source(src, ZIP_CHECKCONS, &error);
      if (!za) zip_source_free(src);
    }
    zip_error_fini(&error);
    return za != nullptr;
  }

  bool open_path(const char* path) {
    int err = 0;
    za = zip_open(path, ZIP_RDONLY | ZIP_CHECKCONS, &err);
    return za != nullptr;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
      const char* n = zip_get_name(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
      out.emplace_back(n ? n : "");
    }
    return out;
  }

  std::vector<zip_uint64_t> descriptions() const {
    std::vector<zip_uint64_t> out;
    std::vector<std::string> all = names();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (same_name(all[i], diz)) out.push_back(i);
    }
    return out;
  }

  // The member's data, or nothing when libzip cannot read it whole.
  std::optional<std::string> data(zip_uint64_t index) const {
    zip_file_t* zf = zip_fopen_index(za, index, 0);
    if (!zf) return std::nullopt;
    std::string out;
    char buf[65536];
    zip_int64_t n;
    while ((n = zip_fread(zf, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    zip_fclose(zf);
    if (n < 0) return std::nullopt;
    return out;
  }

  std::optional<time_t> mtime(zip_uint64_t index) const {
    zip_stat_t st;
    if (zip_stat_index(za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_MTIME)) return std::nullopt;
    return st.mtime;
  }
};

std::optional<time_t> mtime_of(const char* name) {
  struct stat st;
  if (::lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mtime;
}

void check_extraction(const std::string& archive, int status) {
  std::optional<std::string> after = read_file(archive_name);
  if (!after || *after != archive) fault("the extractor changed the archive");
  std::set<std::string> left = entries();
  if (status != 0) {
    if (left != std::set<std::string>{archive_name}) fault("a failed extraction left files behind");
    return;
  }
  if (left != std::set<std::string>{archive_name, diz})
    fault("a successful extraction left other files than the description");

  view v;
  if (!v.open_memory(archive.data(), archive.size()))
    fault("extracted from an archive that libzip cannot open");
  std::vector<zip_uint64_t> found = v.descriptions();
  if (found.empty()) fault("extracted from an archive without a description");
  std::optional<std::string> want = v.data(found.front());
  if (!want) fault("extracted a member that libzip cannot read");
  if (read_file(diz) != want) fault("the extracted description differs from the member");
  if (mtime_of(diz) != v.mtime(found.front()))
    fault("the extracted description does not carry the member's date");
}

void check_add(const std::string& archive, std::string_view fresh, int status) {
  std::set<std::string> left = entries();
  if (left != std::set<std::string>{archive_name, diz}) fault("the adder left files behind");
  if (read_file(diz) != fresh || mtime_of(diz) != diz_time)
    fault("the adder changed the description file");
  std::optional<std::string> after = read_file(archive_name);
  if (!after) fault("the archive is gone after the adder ran");
  if (status != 0) {
    if (*after != archive) fault("a failed add changed the archive");
    return;
  }
  if (mtime_of(archive_name) != archive_time) fault("the adder changed the archive's date");

  view now;
  if (!now.open_path(archive_name)) fault("the archive does not open after a successful add");
  std::vector<zip_uint64_t> found = now.descriptions();
  if (found.empty()) fault("no description in the archive after a successful add");
  if (now.data(found.front()) != std::string(fresh))
    fault("the description member does not hold the new bytes");
  if (now.mtime(found.front()) != diz_time)
    fault("the description member does not carry the file's date");

  // Compared with the archive as it was: same members in the same order,
  // the description added at the end when there was none.
  view before;
  if (before.open_memory(archive.data(), archive.size())) {
    std::vector<std::string> old_names = before.names(), new_names = now.names();
    if (before.descriptions().empty()) old_names.push_back(diz);
    if (new_names != old_names) fault("the adder changed the other members");
    if (found.size() != std::max<std::size_t>(1, before.descriptions().size()))
      fault("the adder changed the number of description members");
  } else if (found.size() != 1) {
    fault("more than one description member after a successful add");
  }

  // The extractor takes the new description out again.
  if (::unlink(diz) != 0) fault("cannot remove the description");
  if (run(scrub_fuzz_pkunzip_main, "pkunzip.exe", "-o") != 0)
    fault("the extractor fails on what the adder wrote");
  if (read_file(diz) != fresh) fault("the extractor gives other bytes than the adder wrote");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::keep_fault_channel();
  fuzz::make_work_dir(argc, argv, "archive");
  // The programs report each archive on standard output; a closed one would
  // make them fail, so it goes to /dev/null instead.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) fault("cannot silence standard output");
  ::close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_work_dir();
  if (size == 0) return -1;
  std::size_t n = std::min<std::size_t>(data[0], size - 1);
  std::string_view fresh(reinterpret_cast<const char*>(data) + 1, n);
  std::string archive(reinterpret_cast<const char*>(data) + 1 + n, size - 1 - n);

  clear_directory();
  if (!write_file(archive_name, archive.data(), archive.size(), archive_time))
    fault("cannot write the archive");

  check_extraction(archive, run(scrub_fuzz_pkunzip_main, "pkunzip.exe", "-o"));

  if (!write_file(diz, fresh.data(), fresh.size(), diz_time)) fault("cannot write the description");
  check_add(archive, fresh, run(scrub_fuzz_pkzip_main, "pkzip.exe", "-a"));
  return 0;
}
