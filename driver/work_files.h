#pragma once

#include <optional>
#include <string>

#include "platform/file_ends.h"

// The work files are the description and the scratch file that stand in the
// current directory under their fixed names (clean/rewrite.h). Every pass
// writes them, so they are never archives to be cleaned themselves, and the
// run must not start while either of them holds something it would destroy
// or is not the runner's own.

// True when path is one of the work files: the same file as one that stands
// under a work name in the current directory, whatever name it is found by
// ("./temp.$$$", a path through another directory, another case on a file
// system that ignores case, a second hard link).
bool is_work_file(const std::string& path);

// How much of a file's start and end looks_like_archive needs: the end
// record of a ZIP archive may be followed by a comment of up to 65,535 bytes.
inline constexpr std::size_t archive_head = 32;
inline constexpr std::size_t archive_tail = 22 + 65535;

// True when the bytes are those of an archive: a ZIP archive by its local
// header or empty-archive record at the start, or by an end record whose
// comment ends exactly at the end of the file (as in self-extracting
// archives); or an ARJ, RAR, LHA, ZOO, ARC, 7-Zip or gzip archive by the
// signature its format puts at the start. A description or its scratch copy
// left by an earlier run is text and has none of these.
bool looks_like_archive(const platform::file_ends& file);

// The name of the first work file in the current directory that holds an
// archive, or null when neither does.
const char* work_file_holding_archive();

// What keeps the first work file in the current directory from being used:
// it is a symbolic link or anything but a regular file, has a second name (a
// hard link), or belongs to another user than the one the run is for. Said
// as the end of a sentence that begins with the file's name ("is a symbolic
// link"). Nothing when each is absent or a private file of the runner.
struct work_file_fault {
  const char* name;
  std::string why;
};
std::optional<work_file_fault> work_file_breaking_rule();
