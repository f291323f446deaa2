#pragma once

#include <time.h>

#include <cstdint>

#include "platform/file_rule.h"

namespace platform {

// A file's last-write time at the host's full precision. MS-DOS keeps it as
// two packed words of local time; those can be derived, but the stamp itself
// goes back unchanged, even where the words could not express it.
struct file_stamp {
  timespec mtime{};
};

// Read and set on the file that meets the rule (platform/file_rule.h), as
// the descriptor opened without following a symbolic link shows it; false
// when there is no such file.
bool get_file_stamp(const char* path, file_stamp& stamp, file_rule rule = file_rule::regular);
bool set_file_stamp(const char* path, const file_stamp& stamp, file_rule rule = file_rule::regular);

// The MS-DOS date word (bits 15-9 year since 1980, 8-5 month, 4-0 day) and
// time word (15-11 hours, 10-5 minutes, 4-0 seconds / 2), in local time.
// Times before 1980 give the earliest value MS-DOS knows.
std::uint16_t dos_date(const file_stamp& stamp);
std::uint16_t dos_time(const file_stamp& stamp);

// The last-write time that an MS-DOS date and time word stand for, in
// local time. Every pair of words gives one, also words that name no real
// moment (day 0, month 0, second 60, an hour that a change to summer time
// skips): their fields are normalised as the C library does, so the same
// words always give the same time. For words that name a real moment,
// dos_date and dos_time give the words back.
file_stamp stamp_of_dos(std::uint16_t date, std::uint16_t time);

}  // namespace platform
