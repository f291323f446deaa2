// The extractor: takes the description, or the archive comment, out of a
// ZIP archive:
//
//   pkunzip.exe -o ARCHIVE NAME
//   pkunzip.exe -z ARCHIVE FILE
//   pkunzip.exe -l ARCHIVE FILE
//   pkunzip.exe -z ARCHIVE FILE -l FILE    (several in one run, in order)
//
// The third writes the list of the archive's members (member_listing.h) to
// FILE in the current directory, under the same rules as the comment.
// The second writes the archive comment, raw and whole (an archive without
// one gives an empty FILE), to FILE in the current directory, readable by
// the runner alone, under the same rules as the description below.
//
// writes the first member whose stored name is NAME without regard to case
// to NAME in the current directory, dated with the member's MS-DOS date and
// time in local time, readable by the runner alone. The archive is opened
// by its own name only: a symbolic link, a second name (a hard link) or
// anything but a regular file there is refused. The file appears whole or
// not at all: the data goes to a file without a name, and only once it is
// complete is an existing NAME (even a link) removed and the new file given
// its name, so any failure leaves NAME as it was and a kill at any point
// leaves the old NAME, no NAME, or the new one, and nothing else. A member
// that would itself be taken for an archive is not extracted, so that a
// description never becomes one.

#include "extractor.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "command_line.h"
#include "copy_range.h"
#include "failure.h"
#include "held_file.h"
#include "input_files.h"
#include "member_listing.h"
#include "platform/archive_marks.h"
#include "platform/file_ends.h"
#include "platform/file_stamp.h"
#include "printable.h"
#include "protocol/archivers.h"
#include "temp_file.h"
#include "zip_comment.h"
#include "zip_reader.h"
#include "zip_unpack.h"

namespace archiver {

namespace {

// The current directory's path for a message.
std::string current_directory() {
  std::vector<char> buf(PATH_MAX);
  if (!getcwd(buf.data(), buf.size())) return "the current directory";
  return printable(buf.data());
}

// Opens the archive by its own name only, to take something out of it into
// `name` in the current directory: a plain name, and not the archive
// itself, which would be replaced and everything else it holds lost.
unique_fd open_archive_for(const char* archive, const char* name, struct stat& st) {
  check_plain_name(name);
  archive_file a = open_archive(archive, "not extracted");
  unique_fd fd = std::move(a.fd);
  st = a.st;
  struct stat nst;
  if (lstat(name, &nst) == 0 && nst.st_dev == st.st_dev && nst.st_ino == st.st_ino)
    throw failure(printable(archive) + ": is " + printable(name) + " itself, not extracted");
  return fd;
}

// The file that takes `name`'s place once it is complete.
temp_file new_output(const char* archive, const char* name) {
  return temp_file(AT_FDCWD, std::string(name) + ".being-extracted", 0600,
                   printable(name) + " in " + current_directory() + " for " + printable(archive));
}

// The run takes a work file that looks like an archive for one it must not
// overwrite, and would refuse every later run over it: such output never
// gets its name. `what` names the output in the messages, `should_be` what
// it should have been.
void check_not_an_archive(const temp_file& temp, const std::string& what,
                          const std::string& should_be) {
  auto ends = platform::read_file_ends(temp.fd(), platform::archive_head, platform::archive_tail);
  if (!ends) fail_errno(what + ": cannot read it back");
  if (platform::looks_like_archive(*ends))
    throw failure(what + ": holds an archive rather than " + should_be + ", not extracted");
}

void extract(const char* archive, const char* name) {
  struct stat st;
  unique_fd fd = open_archive_for(archive, name, st);
  zip::reader r(fd.get(), static_cast<std::uint64_t>(st.st_size), printable(archive));

  std::optional<zip::member> found = zip::find_member(r, name);
  if (!found) throw no_member(printable(archive) + ": no member " + printable(name));
  const zip::member& m = *found;
  const std::string where = printable(archive) + ": " + printable(m.name());
  if (m.special()) throw failure(where + ": not a regular file, not extracted");
  if (m.usize > max_description_size)
    throw failure(where + ": " + std::to_string(m.usize) + " bytes, too large for a description");
  zip::unpacker data(r, m);

  temp_file temp = new_output(archive, name);
  const std::uint64_t total = data.write_to(temp.fd());
  check_not_an_archive(temp, where, "a description");
  const platform::file_stamp stamp = platform::stamp_of_dos(m.date, m.time);
  const struct timespec times[2] = {stamp.mtime, stamp.mtime};
  if (futimens(temp.fd(), times) != 0) fail_errno(printable(name) + ": cannot set its date");
  temp.place(name);
  std::printf("extracted %s from %s to %s (%" PRIu64 " bytes)\n", printable(m.name()).c_str(),
              printable(archive).c_str(), printable(name).c_str(), total);
}

// The comment goes out as it is stored: the run cleans it and the adder
// takes it back the same way, so nothing between them reads it as text.
void extract_comment(const char* archive, const char* file) {
  struct stat st;
  unique_fd fd = open_archive_for(archive, file, st);
  zip::reader r(fd.get(), static_cast<std::uint64_t>(st.st_size), printable(archive));
  const std::vector<unsigned char> comment = zip::read_comment(r);

  temp_file temp = new_output(archive, file);
  write_at(temp.fd(), comment.data(), comment.size(), 0);
  check_not_an_archive(temp, printable(archive) + ": its comment", "text");
  temp.place(file);
  std::printf("extracted the comment of %s to %s (%zu bytes)\n", printable(archive).c_str(),
              printable(file).c_str(), comment.size());
}

// What the runner needs to choose the members that boards added: their
// names, CRC-32 and sizes, as the central directory gives them.
void list_members(const char* archive, const char* file) {
  struct stat st;
  unique_fd fd = open_archive_for(archive, file, st);
  zip::reader r(fd.get(), static_cast<std::uint64_t>(st.st_size), printable(archive));
  temp_file temp = new_output(archive, file);
  write_listing(r, temp.fd());
  check_not_an_archive(temp, printable(archive) + ": its member list", "text");
  temp.place(file);
  std::printf("listed the members of %s in %s\n", printable(archive).c_str(),
              printable(file).c_str());
}

constexpr option extractor_options[] = {
    {protocol::extract_opt, "NAME", false,
     "Writes the first member named NAME (without regard to case) from the ZIP\n"
     "archive ARCHIVE to NAME in the current directory."},
    {protocol::comment_opt, "FILE", false,
     "Writes the comment of the ZIP archive ARCHIVE, as it is stored, to FILE in\n"
     "the current directory."},
    {protocol::list_opt, "FILE", false,
     "Writes the CRC-32, size and stored name of each member of the ZIP archive\n"
     "ARCHIVE, one line each, to FILE in the current directory."},
};
constexpr command_line extractor_line{
    extractor_options, true,
    "Does each in the order given, and stops at the first that fails; what an\n"
    "earlier one wrote stays."};

// Each file is placed whole before the next is begun, so a failure leaves
// the earlier files sound.
void take_out(const request& q) {
  for (const request::given& g : q.options) {
    const char* operand = g.operands.front();
    if (g.opt->word == protocol::extract_opt)
      extract(q.archive, operand);
    else if (g.opt->word == protocol::comment_opt)
      extract_comment(q.archive, operand);
    else
      list_members(q.archive, operand);
  }
}

}  // namespace

int extractor_main(int argc, char** argv) {
  return run_program(argc, argv, extractor_line, take_out);
}

}  // namespace archiver
