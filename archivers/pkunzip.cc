// Takes the description out of a ZIP archive:
//
//   pkunzip.exe -o ARCHIVE NAME
//
// writes the first member whose stored name is NAME without regard to case
// to NAME in the current directory, dated with the member's MS-DOS date and
// time. The file appears whole or not at all: the data goes to a temporary
// file that is renamed into place, so an existing NAME (even a link) is
// replaced rather than written through, and any failure leaves it as it was.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "zip_common.h"

namespace {

using archiver::failure;
using archiver::printable;

struct file_closer {
  void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};

void write_all(int fd, const char* data, std::size_t len) {
  while (len > 0) {
    ssize_t n = ::write(fd, data, len);
    if (n < 0) {
      if (errno == EINTR) continue;
      archiver::fail_errno("cannot write the temporary file");
    }
    data += n;
    len -= static_cast<std::size_t>(n);
  }
}

void extract(const char* archive, const char* name) {
  archiver::check_plain_name(name);
  struct stat st;
  archiver::unique_fd fd = archiver::open_regular_file(archive, true, st);
  if (st.st_size == 0) throw failure(printable(archive) + ": not a ZIP archive (empty file)");
  // An archive that is itself named like its description would be replaced
  // by it, and everything else it holds lost.
  struct stat nst;
  if (lstat(name, &nst) == 0 && nst.st_dev == st.st_dev && nst.st_ino == st.st_ino)
    throw failure(printable(archive) + ": is " + printable(name) + " itself, not extracted");
  archiver::file_source source(fd.get(), st);
  archiver::zip_ptr za = archiver::open_archive(source, archive);

  std::optional<zip_uint64_t> index = archiver::find_member(za.get(), name);
  if (!index) throw failure(printable(archive) + ": no member " + printable(name));
  const std::string member = printable(zip_get_name(za.get(), *index, ZIP_FL_ENC_RAW));
  const std::string where = printable(archive) + ": " + member;
  if (member.ends_with('/') || archiver::is_special_member(za.get(), *index))
    throw failure(where + ": not a regular file, not extracted");

  zip_stat_t zst;
  if (zip_stat_index(za.get(), *index, 0, &zst) != 0)
    throw failure(where + ": " + archiver::zip_message(za.get()));
  if ((zst.valid & ZIP_STAT_ENCRYPTION_METHOD) && zst.encryption_method != ZIP_EM_NONE)
    throw failure(where + ": encrypted, not extracted");
  if (!(zst.valid & ZIP_STAT_SIZE)) throw failure(where + ": size unknown");
  if (zst.size > archiver::max_description_size)
    throw failure(where + ": " + std::to_string(zst.size) + " bytes, too large for a description");

  std::unique_ptr<zip_file_t, file_closer> zf(zip_fopen_index(za.get(), *index, 0));
  if (!zf) throw failure(where + ": " + archiver::zip_message(za.get()));

  archiver::temp_file temp(AT_FDCWD, "extracting", 0666);
  // Stream through a fixed buffer; the member may inflate to more than it
  // claims, so its declared size bounds what is written.
  std::vector<char> buffer(64 * 1024);
  zip_uint64_t total = 0;
  zip_int64_t n;
  while ((n = zip_fread(zf.get(), buffer.data(), buffer.size())) > 0) {
    total += static_cast<zip_uint64_t>(n);
    if (total > zst.size) throw failure(where + ": more data than its stated size");
    write_all(temp.fd(), buffer.data(), static_cast<std::size_t>(n));
  }
  if (n < 0) throw failure(where + ": " + zip_error_strerror(zip_file_get_error(zf.get())));
  if (total != zst.size) throw failure(where + ": less data than its stated size");
  zf.reset();

  // libzip reads the member's MS-DOS date and time as local time.
  const struct timespec times[2] = {{zst.mtime, 0}, {zst.mtime, 0}};
  if (!(zst.valid & ZIP_STAT_MTIME)) throw failure(where + ": no date");
  if (futimens(temp.fd(), times) != 0)
    archiver::fail_errno(printable(name) + ": cannot set its date");
  temp.rename_to(name);
  std::printf("extracted %s from %s to %s (%" PRIu64 " bytes)\n", member.c_str(),
              printable(archive).c_str(), printable(name).c_str(), static_cast<uint64_t>(total));
}

}  // namespace

int main(int argc, char** argv) { return archiver::run_command(argc, argv, "-o", extract); }
