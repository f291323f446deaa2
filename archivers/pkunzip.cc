// Takes the description out of a ZIP archive:
//
//   pkunzip.exe -o ARCHIVE NAME
//
// writes the first member whose stored name is NAME without regard to case
// to NAME in the current directory, dated with the member's MS-DOS date and
// time in local time. The file appears whole or not at all: the data goes
// to a temporary file that is renamed into place, so an existing NAME (even
// a link) is replaced rather than written through, and any failure leaves
// it as it was.

#include <fcntl.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/file_stamp.h"
#include "zip_common.h"
#include "zip_data.h"
#include "zip_reader.h"

namespace {

using archiver::failure;
using archiver::printable;

void extract(const char* archive, const char* name) {
  archiver::check_plain_name(name);
  struct stat st;
  archiver::unique_fd fd = archiver::open_regular_file(archive, archiver::reach::through_links, st);
  // An archive that is itself named like its description would be replaced
  // by it, and everything else it holds lost.
  struct stat nst;
  if (lstat(name, &nst) == 0 && nst.st_dev == st.st_dev && nst.st_ino == st.st_ino)
    throw failure(printable(archive) + ": is " + printable(name) + " itself, not extracted");
  zip::reader r(fd.get(), static_cast<std::uint64_t>(st.st_size), printable(archive));

  std::optional<zip::member> found = zip::find_member(r, name);
  if (!found) throw failure(printable(archive) + ": no member " + printable(name));
  const zip::member& m = *found;
  const std::string where = printable(archive) + ": " + printable(m.name());
  if (m.special()) throw failure(where + ": not a regular file, not extracted");
  if (m.usize > archiver::max_description_size)
    throw failure(where + ": " + std::to_string(m.usize) + " bytes, too large for a description");
  zip::unpacker data(r, m);

  archiver::temp_file temp(AT_FDCWD, "extracting", 0666);
  std::vector<unsigned char> buffer(64 * 1024);
  std::uint64_t total = 0;
  while (std::size_t n = data.read(buffer.data(), buffer.size())) {
    archiver::write_at(temp.fd(), buffer.data(), n, total);
    total += n;
  }
  const platform::file_stamp stamp = platform::stamp_of_dos(m.date, m.time);
  const struct timespec times[2] = {stamp.mtime, stamp.mtime};
  if (futimens(temp.fd(), times) != 0)
    archiver::fail_errno(printable(name) + ": cannot set its date");
  temp.replace(name);
  std::printf("extracted %s from %s to %s (%" PRIu64 " bytes)\n", printable(m.name()).c_str(),
              printable(archive).c_str(), printable(name).c_str(), total);
}

}  // namespace

int main(int argc, char** argv) {
  return archiver::run_command(argc, argv, "-o",
                               "Writes the first member named NAME (without regard to case) "
                               "from the ZIP archive ARCHIVE to NAME in the current directory.",
                               extract);
}
