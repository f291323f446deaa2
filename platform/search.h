#pragma once

#include <dirent.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace platform {

// What the search keeps between find_first and find_next: the open
// directory, the name pattern, and the names already yielded. A file
// rewritten under its own name gets a new directory entry, which some file
// systems list again further on; the names yielded keep it from coming round
// twice. Only matching names are kept, so a run costs O(entries).
struct search_state {
  struct dir_closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::unique_ptr<DIR, dir_closer> dir;
  std::string pattern;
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
};

// The attribute bit that marks a read-only entry.
constexpr std::uint8_t fa_rdonly = 0x01;

// Finds the first entry matching the file specification; 0 when one was
// found, nonzero when none was or the directory cannot be read. Only regular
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
