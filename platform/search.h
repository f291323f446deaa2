#pragma once

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/fd.h"

namespace platform {

// Which file an entry is: its device and inode, and its change time, which
// any change to the file or its name moves on.
struct file_id {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec ctime{};
};
file_id id_of(const struct stat& st);

// What the search keeps between find_first and find_next: the open
// directory, the name pattern, the entry last found, held open (as a path
// only) so that its inode cannot pass to another file while it is used,
// and the names already yielded. A file
// rewritten under its own name gets a new directory entry, which some file
// systems list again further on; the names yielded keep it from coming round
// twice. Only matching names are kept, so a run costs O(entries).
struct search_state {
  struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, dir_closer> dir;
  std::string pattern;
  unique_fd entry;
  std::unordered_set<std::string> yielded;
};

// The record a search fills for each matching entry.
struct ffblk {
  search_state ff_reserved;
  std::uint8_t ff_attrib = 0;
  std::uint16_t ff_ftime = 0;
  std::uint16_t ff_fdate = 0;
  std::uint32_t ff_fsize = 0;
  // The directory part of the file specification as given ("" or ending in
  // '/'), and the bare name of the entry found.
  std::string ff_dir;
  std::string ff_name;
  // Which directory the search reads, and which file the entry found is.
  file_id ff_dir_id;
  file_id ff_id;
};

// The attribute bit that marks a read-only entry.
constexpr std::uint8_t fa_rdonly = 0x01;

// A file specification's parts: the directory as given ("" or ending in
// '/') and the name pattern after it.
struct filespec_parts {
  std::string dir;
  std::string pattern;
};
filespec_parts split_filespec(std::string_view filespec);

// Finds the first entry whose name matches the pattern in the directory
// open on `dir`, which the search takes over; `dir_text` is the directory
// as the file specification gives it, for ff_dir. 0 when one was found,
// nonzero when none was.
int find_first_in(unique_fd dir, const std::string& dir_text, const std::string& pattern,
                  ffblk& record);

// Finds the first entry matching the file specification, in its directory
// opened as open_directory (platform/dir_open.h) opens it; 0 when one was
// found, nonzero when none was or the directory cannot be opened. Only regular
// files are found: directories, links, devices and FIFOs never are, nor the
// hidden files, whose names begin with '.'. The attribute asks for nothing
// more on this system and is accepted for the caller's sake.
int find_first(const char* filespec, int attrib, ffblk& record);

// Finds the next matching entry, reading the directory as it stands now.
int find_next(ffblk& record);

// MS-DOS wildcard matching, without regard to ASCII case. Name and pattern
// are split at their last dot into name and extension fields; in a field '?'
// matches one character, or nothing past the end of the name's field, and '*'
// matches the rest of the field.
bool dos_match(std::string_view pattern, std::string_view name);

}  // namespace platform
