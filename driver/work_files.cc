#include "driver/work_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "clean/rewrite.h"
#include "platform/error_text.h"

namespace {

constexpr const char* work_names[] = {diz_name, tmp_name};

// A signature and where it stands; '?' in it matches any byte.
struct signature {
  std::size_t offset;
  std::string_view bytes;
};

using namespace std::string_view_literals;

constexpr signature leading[] = {
    {0, "PK\x03\x04"sv},            // ZIP, first local header
    {0, "PK\x05\x06"sv},            // ZIP without members: the end record alone
    {0, "PK\x07\x08PK\x03\x04"sv},  // ZIP, first part of a split archive
    {0, "\x60\xea"sv},              // ARJ
    {0, "Rar!\x1a\x07"sv},          // RAR
    {2, "-lh?-"sv},                 // LHA: the method, such as -lh5-
    {2, "-lz?-"sv},                 // LArc
    {20, "\xdc\xa7\xc4\xfd"sv},     // ZOO
    {0, "7z\xbc\xaf\x27\x1c"sv},    // 7-Zip
    {0, "\x1f\x8b\x08"sv},          // gzip
};

bool matches_at(std::string_view bytes, const signature& s) {
  if (bytes.size() < s.offset + s.bytes.size()) return false;
  for (std::size_t i = 0; i < s.bytes.size(); ++i) {
    if (s.bytes[i] != '?' && s.bytes[i] != bytes[s.offset + i]) return false;
  }
  return true;
}

// ARC and PAK: a 1Ah mark, a method byte, and a member name of at most
// twelve characters ended by a NUL within its 13-byte field.
bool arc_header(std::string_view head) {
  if (head.size() < 15 || head[0] != '\x1a') return false;
  unsigned char method = static_cast<unsigned char>(head[1]);
  return method >= 1 && method <= 20 && head.substr(2, 13).find('\0') != std::string_view::npos;
}

// A ZIP end record: its signature, then 18 bytes ending with the length of
// the archive comment, which runs to the end of the file.
bool zip_end_record(const platform::file_ends& file) {
  std::string_view tail = file.tail;
  for (std::size_t at = tail.rfind("PK\x05\x06"sv); at != std::string_view::npos;
       at = at == 0 ? std::string_view::npos : tail.rfind("PK\x05\x06"sv, at - 1)) {
    if (tail.size() - at < 22) continue;
    std::size_t comment = static_cast<unsigned char>(tail[at + 20]) |
                          static_cast<std::size_t>(static_cast<unsigned char>(tail[at + 21])) << 8;
    if (at + 22 + comment == tail.size()) return true;
  }
  return false;
}

// Why the work file under the name may not be used, or nothing.
std::optional<std::string> breaks_rule(const char* name) {
  struct stat st;
  if (::lstat(name, &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return "cannot be examined: " + platform::error_text(errno);
  }
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (st.st_nlink != 1)
    return "has " + std::to_string(st.st_nlink) + " names (hard links), so it is not the run's own";
  if (st.st_uid != ::geteuid())
    return "belongs to uid " + std::to_string(st.st_uid) + ", not to the runner (uid " +
           std::to_string(::geteuid()) + ")";
  return std::nullopt;
}

}  // namespace

bool is_work_file(const std::string& path) {
  struct stat found;
  if (::lstat(path.c_str(), &found) != 0) return false;
  for (const char* name : work_names) {
    struct stat work;
    if (::lstat(name, &work) == 0 && work.st_dev == found.st_dev && work.st_ino == found.st_ino)
      return true;
  }
  return false;
}

bool looks_like_archive(const platform::file_ends& file) {
  for (const signature& s : leading) {
    if (matches_at(file.head, s)) return true;
  }
  return arc_header(file.head) || zip_end_record(file);
}

const char* work_file_holding_archive() {
  for (const char* name : work_names) {
    auto ends = platform::read_file_ends(name, archive_head, archive_tail);
    if (ends && looks_like_archive(*ends)) return name;
  }
  return nullptr;
}

std::optional<work_file_fault> work_file_breaking_rule() {
  for (const char* name : work_names) {
    if (auto why = breaks_rule(name)) return work_file_fault{name, *why};
  }
  return std::nullopt;
}
