// Puts the description back into a ZIP archive:
//
//   pkzip.exe -a ARCHIVE NAME
//
// replaces the data of the first member whose stored name is NAME without
// regard to case, keeping that stored name, or adds NAME when there is none.
// The member is dated with NAME's modification time. Every other member is
// carried over byte for byte and the archive comment stays. The archive is
// rewritten into a temporary file beside it that is flushed to disk and
// renamed over it, so it is always either the old or the new archive; it
// keeps its permission bits and its own times.

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>

#include "zip_common.h"

namespace {

using archiver::failure;
using archiver::printable;

// Extra fields holding a member's times (extended timestamp, the older
// Unix one, NTFS times). They would still carry the old description's
// date, which extractors prefer to the MS-DOS date.
constexpr zip_uint16_t time_extra_fields[] = {0x5455, 0x5855, 0x000a};

// The MS-DOS date and time of a modification time, in local time. MS-DOS
// counts seconds in twos and years from 1980 to 2107; times outside are
// clamped to the nearest one it can hold.
std::pair<zip_uint16_t, zip_uint16_t> dos_date_time(time_t t) {
  struct tm tm;
  if (!localtime_r(&t, &tm) || tm.tm_year < 80) return {(1 << 5) | 1, 0};
  if (tm.tm_year > 207) return {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29};
  int seconds = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  auto date =
      static_cast<zip_uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  auto time = static_cast<zip_uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (seconds / 2));
  return {date, time};
}

void check(zip_t* za, int result, const std::string& where) {
  if (result != 0) throw failure(where + ": " + archiver::zip_message(za));
}

void add(const char* archive, const char* name) {
  archiver::check_plain_name(name);
  struct stat ast;
  archiver::unique_fd afd = archiver::open_regular_file(archive, false, ast);
  const std::string where = printable(archive);
  if (ast.st_size == 0) throw failure(where + ": not a ZIP archive (empty file)");
  // access() grants root everything; a sysop who took the write bits away
  // still wants the archive left alone.
  if ((ast.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(archive, W_OK) != 0)
    throw failure(where + ": archive is read-only, not changed");

  struct stat dst;
  archiver::unique_fd dfd = archiver::open_regular_file(name, true, dst);
  if (dst.st_dev == ast.st_dev && dst.st_ino == ast.st_ino)
    throw failure(where + ": is " + printable(name) + " itself, not changed");
  if (static_cast<std::uint64_t>(dst.st_size) > archiver::max_description_size)
    throw failure(printable(name) + ": " + std::to_string(dst.st_size) +
                  " bytes, too large for a description");

  std::string_view path(archive);
  std::size_t slash = path.rfind('/');
  std::string dir = slash == std::string_view::npos ? "."
                    : slash == 0                    ? "/"
                                                    : std::string(path.substr(0, slash));
  std::string base(slash == std::string_view::npos ? path : path.substr(slash + 1));
  archiver::unique_fd dirfd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.get() < 0) archiver::fail_errno(printable(dir));

  archiver::file_source archive_source(afd.get(), ast);
  archive_source.allow_rewrite(dirfd.get(), base);
  archiver::file_source description(dfd.get(), dst);
  archiver::zip_ptr za = archiver::open_archive(archive_source, archive);
  zip_t* z = za.get();

  std::optional<zip_uint64_t> found = archiver::find_member(z, name);
  zip_source_t* data = description.make_source();
  zip_uint64_t index;
  std::string member;
  if (found) {
    index = *found;
    member = printable(zip_get_name(z, index, ZIP_FL_ENC_RAW));
    if (zip_file_replace(z, index, data, 0) != 0) {
      zip_source_free(data);
      throw failure(where + ": " + member + ": " + archiver::zip_message(z));
    }
    for (zip_uint16_t id : time_extra_fields)
      check(z,
            zip_file_extra_field_delete_by_id(z, index, id, ZIP_EXTRA_FIELD_ALL,
                                              ZIP_FL_CENTRAL | ZIP_FL_LOCAL),
            where + ": " + member);
    // The new description is plain data, whatever the member was before.
    check(z, zip_file_set_encryption(z, index, ZIP_EM_NONE, nullptr), where + ": " + member);
  } else {
    zip_int64_t added = zip_file_add(z, name, data, ZIP_FL_ENC_GUESS);
    if (added < 0) {
      zip_source_free(data);
      throw failure(where + ": " + printable(name) + ": " + archiver::zip_message(z));
    }
    index = static_cast<zip_uint64_t>(added);
    member = printable(name);
  }
  const std::string what = where + ": " + member;
  if (!found || archiver::is_special_member(z, index))
    check(z,
          zip_file_set_external_attributes(z, index, 0, ZIP_OPSYS_UNIX,
                                           static_cast<zip_uint32_t>(S_IFREG | 0644) << 16),
          what);
  check(z, zip_set_file_compression(z, index, ZIP_CM_DEFLATE, 0), what);
  auto [date, time] = dos_date_time(dst.st_mtime);
  check(z, zip_file_set_dostime(z, index, time, date, 0), what);

  if (zip_close(z) != 0) {
    std::string message = archiver::zip_message(z);
    if (!archive_source.problem().empty())
      message = archive_source.problem();
    else if (!description.problem().empty())
      message = printable(name) + ": " + description.problem();
    throw failure(where + ": " + message);
  }
  za.release();  // zip_close freed it
  std::printf("%s %s %s %s (%" PRIu64 " bytes)\n", found ? "replaced" : "added", member.c_str(),
              found ? "in" : "to", where.c_str(), static_cast<uint64_t>(dst.st_size));
}

}  // namespace

int main(int argc, char** argv) { return archiver::run_command(argc, argv, "-a", add); }
