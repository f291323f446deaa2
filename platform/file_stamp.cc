/*
 * Reads and sets a file's last-write time through an open descriptor, and converts it to and from
 * MS-DOS words in local time. Reading and setting check the rule on the same descriptor they then
 * use, so a rename in between cannot swap the file. Both packing functions clamp at the same
 * limits, so date and time stay a matching pair.
 */
#include "platform/file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/fd.h"
#include "platform/file_rule.h"

namespace platform {
namespace {

unique_fd open_stamped(const char* path) {
  // O_NONBLOCK keeps the open from waiting on a FIFO without a writer; the rule check then refuses
  // it.
  return unique_fd(::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

bool local_fields(const file_stamp& stamp, tm& out) {
  time_t t = stamp.mtime.tv_sec;
  if (!localtime_r(&t, &out)) return false;
  return out.tm_year >= 80;
}

}  // namespace

bool get_file_stamp(const char* path, file_stamp& stamp, file_rule rule) {
  unique_fd fd = open_stamped(path);
  if (!fd) return false;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !meets(rule, st)) return false;
  stamp.mtime = st.st_mtim;
  return fd.close();
}

bool set_file_stamp(const char* path, const file_stamp& stamp, file_rule rule) {
  unique_fd fd = open_stamped(path);
  if (!fd) return false;
  struct stat st;
  // A file with a second name (a hard link) is not stamped: the time would
  // change under the other name too.
  if (::fstat(fd.get(), &st) != 0 || !meets(rule, st) || st.st_nlink != 1) return false;
  // The access time is left as it is; only the last-write time is restored.
  const timespec times[2] = {{0, UTIME_OMIT}, stamp.mtime};
  if (::futimens(fd.get(), times) != 0) return false;
  return fd.close();
}

std::uint16_t dos_date(const file_stamp& stamp) {
  tm f{};
  if (!local_fields(stamp, f)) return (0 << 9) | (1 << 5) | 1;
  // Seven bits hold years up to 1980 + 127 = 2107; later ones give its last day.
  if (f.tm_year - 80 > 127) return (127 << 9) | (12 << 5) | 31;
  // 15 March 2024 gives 44 << 9 | 3 << 5 | 15 = 586Fh.
  return static_cast<std::uint16_t>(((f.tm_year - 80) << 9) | ((f.tm_mon + 1) << 5) | f.tm_mday);
}

std::uint16_t dos_time(const file_stamp& stamp) {
  tm f{};
  if (!local_fields(stamp, f)) return 0;
  if (f.tm_year - 80 > 127) return (23 << 11) | (59 << 5) | 29;
  return static_cast<std::uint16_t>((f.tm_hour << 11) | (f.tm_min << 5) | (f.tm_sec / 2));
}

file_stamp stamp_of_dos(std::uint16_t date, std::uint16_t time) {
  tm f{};
  f.tm_year = 80 + (date >> 9);
  f.tm_mon = ((date >> 5) & 0x0f) - 1;
  f.tm_mday = date & 0x1f;
  f.tm_hour = time >> 11;
  f.tm_min = (time >> 5) & 0x3f;
  f.tm_sec = (time & 0x1f) * 2;
  // -1 lets the C library work out whether summer time applies.
  f.tm_isdst = -1;
  file_stamp stamp;
  stamp.mtime.tv_sec = mktime(&f);
  return stamp;
}

}  // namespace platform
