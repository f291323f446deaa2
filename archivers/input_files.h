#pragma once

// The files the archivers are given by name: the archive, and the files
// that go into it (descriptions, a comment). Each is opened once, by its own
// name, and everything after uses only the descriptor, whatever the name
// comes to stand for.

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "protocol/archivers.h"

namespace archiver {

using platform::unique_fd;

// Largest description either program extracts or adds.
inline constexpr std::uint64_t max_description_size = protocol::max_description_size;

// Throws unless the name is a plain file name in the current directory.
void check_plain_name(std::string_view name);

// Opens an existing regular file for reading by its own name, and fills
// `st`: no symbolic link is followed and no FIFO or device waited on, and a
// file with a second name (a hard link) is refused, since what is done to
// the file must not show, or fail to show, under another name.
// `outcome` ends the line that refuses a file ("not changed").
unique_fd open_regular_file(const char* path, struct stat& st,
                            std::string_view outcome = "not changed");

// The same for the name in the directory open on dirfd, shown in messages
// as `shown`.
unique_fd open_regular_file_at(int dirfd, const char* name, const std::string& shown,
                               struct stat& st, std::string_view outcome);

// A file that goes into the archive: open, with its status.
struct input_file {
  std::string name;  // as given, for messages: printable
  unique_fd fd;
  struct stat st {};
};

// Opens `name`, a file to go into the archive whose status is `archive`:
// a plain name in the current directory, a regular file of the runner's
// own with no other name, so that nobody else can have put it there or
// change it through another, and not the archive itself. `outcome` ends
// the line that refuses it ("not added", "not set"); `where` names the
// archive.
input_file open_input(const char* name, const struct stat& archive, const std::string& where,
                      std::string_view outcome);

}  // namespace archiver
