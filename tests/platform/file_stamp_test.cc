/*
 * Checks that a file's last-write time can be saved and put back to the nanosecond, and that it
 * converts to MS-DOS date and time words in local time. The round trip sets a time, saves the
 * stamp, changes the file and restores it; another test tries paths that must be refused. The
 * conversion tests change TZ for the whole process, so their fixture puts it back after each case.
 */
#include "platform/file_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/fresh_dir.h"

namespace fs = std::filesystem;
using platform::file_stamp;

namespace {

class file_stamp_dir : public fresh_dir_test {
 protected:
  static timespec mtime_of(const char* path) {
    struct stat st {};
    EXPECT_EQ(lstat(path, &st), 0) << path;
    return st.st_mtim;
  }
  static void set_mtime(const char* path, timespec t) {
    // UTIME_OMIT leaves the access time alone, and the flag below makes a link's own time the one
    // set, matching the lstat above.
    const timespec times[2] = {{0, UTIME_OMIT}, t};
    ASSERT_EQ(utimensat(AT_FDCWD, path, times, AT_SYMLINK_NOFOLLOW), 0) << path;
  }
};

struct stamp_case {
  const char* name;
  timespec mtime;
};

// The times are ones that MS-DOS words would lose: odd seconds, fractions, and moments outside
// 1980 to 2107. 315532799 is one second before 1980 began in UTC, and 4354819201 is one second
// into 2108, which also exceeds 32 bits.
const stamp_case stamp_cases[] = {
    {"odd_second_and_nanoseconds", {1700000001, 123456789}},
    {"last_moment_before_1980", {315532799, 999999999}},
    {"before_1970", {-31536000, 1}},
    {"past_what_msdos_can_hold", {4354819201, 7}},
};

// WithParamInterface is used instead of TestWithParam because the fixture already derives from
// Test, and a second Test base would be ambiguous.
class stamp_round_trip : public file_stamp_dir, public ::testing::WithParamInterface<stamp_case> {};

// The stamp read before a file is rewritten is given back exactly, although
// writing it changed its size and its last-write time.
TEST_P(stamp_round_trip, gives_back_the_exact_time) {
  const timespec t = GetParam().mtime;
  // The temporary stream closes at the end of the statement, so no late flush can disturb the time
  // set next.
  std::ofstream("f", std::ios::binary) << "before\r\n";
  set_mtime("f", t);

  file_stamp saved;
  ASSERT_TRUE(platform::get_file_stamp("f", saved));
  EXPECT_EQ(saved.mtime.tv_sec, t.tv_sec);
  EXPECT_EQ(saved.mtime.tv_nsec, t.tv_nsec);

  std::ofstream("f", std::ios::binary | std::ios::app) << "and a good deal longer after\r\n";
  // Makes sure the append really moved the time; otherwise the restore would prove nothing.
  ASSERT_NE(mtime_of("f").tv_sec, t.tv_sec);
  ASSERT_TRUE(platform::set_file_stamp("f", saved));
  timespec now = mtime_of("f");
  EXPECT_EQ(now.tv_sec, t.tv_sec);
  EXPECT_EQ(now.tv_nsec, t.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(times, stamp_round_trip, ::testing::ValuesIn(stamp_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(file_stamp_dir, refuses_links_and_what_is_not_a_regular_file) {
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  std::ofstream("victim") << "x";
  const timespec old_time = {1000000000, 0};
  set_mtime("victim", old_time);
  ASSERT_EQ(symlink("victim", "link"), 0);
  ASSERT_EQ(link("victim", "second_name"), 0);
  alarm(10);  // a blocking open of the FIFO would end the test here

  file_stamp s{{1700000000, 0}};
  for (const char* path : {"absent", "dir", "fifo", "link"}) {
    file_stamp got;
    EXPECT_FALSE(platform::get_file_stamp(path, got)) << path;
    EXPECT_FALSE(platform::set_file_stamp(path, s)) << path;
  }
  // A second name may be read, but setting its time would set the other's.
  EXPECT_FALSE(platform::set_file_stamp("second_name", s));
  EXPECT_EQ(mtime_of("victim").tv_sec, old_time.tv_sec) << "the links' target keeps its time";
  EXPECT_NE(mtime_of("dir").tv_sec, s.mtime.tv_sec);
  EXPECT_NE(mtime_of("fifo").tv_sec, s.mtime.tv_sec);
}

// The year from 1980 sits above bit 9, the month at bits 5 to 8, the day below: 2024-03-15 gives
// 44, 3 and 15, or 0x586F.
constexpr std::uint16_t date_word(int year, int month, int day) {
  return static_cast<std::uint16_t>((year - 1980) << 9 | month << 5 | day);
}
// Seconds are stored in units of two, so 13:45:31 keeps 15 for its seconds and gives 0x6DAF.
constexpr std::uint16_t time_word(int hour, int minute, int second) {
  return static_cast<std::uint16_t>(hour << 11 | minute << 5 | second / 2);
}

struct dos_case {
  const char* name;
  const char* tz;
  time_t utc;
  std::uint16_t date, time;
};

// POSIX TZ strings count west as positive: "UTC-2" is two hours east, so 23:00 UTC on the last day
// of 1979 is already 01:00 in 1980. Times before 1980 become its first midnight.
const dos_case dos_cases[] = {
    {"odd_second_halved", "UTC", 1710510331, date_word(2024, 3, 15), time_word(13, 45, 31)},
    {"first_msdos_moment", "UTC", 315532800, date_word(1980, 1, 1), time_word(0, 0, 0)},
    {"before_1980_gives_earliest", "UTC", 315532799, date_word(1980, 1, 1), time_word(0, 0, 0)},
    {"last_msdos_day", "UTC", 4354819199, date_word(2107, 12, 31), time_word(23, 59, 59)},
    {"east_of_utc_reaches_1980", "UTC-2", 315529200, date_word(1980, 1, 1), time_word(1, 0, 0)},
    {"west_of_utc_day_before", "UTC+5", 1710471600, date_word(2024, 3, 14), time_word(22, 0, 0)},
    {"summer_time", "CET-1CEST,M3.5.0,M10.5.0/3", 1719835200, date_word(2024, 7, 1),
     time_word(14, 0, 0)},
};

class dos_words : public ::testing::TestWithParam<dos_case> {
 protected:
  void SetUp() override {
    // Copied into a string because setenv may invalidate getenv's pointer; the optional tells an
    // unset TZ from an empty one.
    if (const char* tz = std::getenv("TZ")) old_tz_ = tz;
  }
  void TearDown() override {
    if (old_tz_)
      setenv("TZ", old_tz_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  std::optional<std::string> old_tz_;
};

TEST_P(dos_words, are_local_time) {
  const dos_case& c = GetParam();
  ASSERT_EQ(setenv("TZ", c.tz, 1), 0);
  tzset();
  // The nearly full second must be cut off, not rounded up, or 2107-12-31 23:59:59 would run over
  // into 2108.
  file_stamp s{{c.utc, 999999999}};
  EXPECT_EQ(platform::dos_date(s), c.date) << std::hex << platform::dos_date(s);
  EXPECT_EQ(platform::dos_time(s), c.time) << std::hex << platform::dos_time(s);
}

INSTANTIATE_TEST_SUITE_P(times, dos_words, ::testing::ValuesIn(dos_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
