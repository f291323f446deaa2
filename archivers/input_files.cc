/*
 * Opens files by name and decides from the open descriptor whether to accept them. open_input
 * checks the form of the name, goes through open_regular_file to open_regular_file_at, then adds
 * its own tests for the archive itself and for the owner. The status comes from fstat, so it
 * describes the file that was opened even if the name is given to another meanwhile.
 */
#include "input_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "failure.h"
#include "printable.h"

namespace archiver {

void check_plain_name(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    throw failure(printable(name) + ": not a plain file name");
}

unique_fd open_regular_file(const char* path, struct stat& st, std::string_view outcome) {
  return open_regular_file_at(AT_FDCWD, path, printable(path), st, outcome);
}

unique_fd open_regular_file_at(int dirfd, const char* name, const std::string& shown,
                               struct stat& st, std::string_view outcome) {
  // O_NONBLOCK keeps a FIFO from stalling the open; it has no effect on the
  // regular files that get past the check below.
  unique_fd fd(openat(dirfd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW));
  if (!fd) {
    // With O_NOFOLLOW, openat fails with ELOOP when the name itself is a link.
    if (errno == ELOOP) throw failure(shown + ": is a symbolic link, " + std::string(outcome));
    fail_errno(shown);
  }
  if (fstat(fd.get(), &st) != 0) fail_errno(shown);
  if (S_ISDIR(st.st_mode)) throw failure(shown + ": is a directory");
  if (!S_ISREG(st.st_mode)) throw failure(shown + ": not a regular file");
  if (st.st_nlink > 1)
    throw failure(shown + ": has " + std::to_string(st.st_nlink) + " names (hard links), " +
                  std::string(outcome));
  int fl = fcntl(fd.get(), F_GETFL);
  // Later reads block as usual; a failure to clear the flag is ignored.
  if (fl >= 0) fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK);
  return fd;
}

input_file open_input(const char* name, const struct stat& archive, const std::string& where,
                      std::string_view outcome) {
  check_plain_name(name);
  input_file f;
  f.name = printable(name);
  f.fd = open_regular_file(name, f.st, outcome);
  // Device and inode together identify a file, so the archive is recognised under any spelling of
  // its path.
  if (f.st.st_dev == archive.st_dev && f.st.st_ino == archive.st_ino)
    throw failure(where + ": is " + f.name + " itself, not changed");
  if (f.st.st_uid != geteuid())
    throw failure(f.name + ": belongs to another user, " + std::string(outcome));
  return f;
}

}  // namespace archiver
