/*
 * Reads an archive's comment and vets a replacement for it. The archive side starts from the end
 * record the reader has located and trusts that record's length field; the replacement comes from
 * a separate file and is returned only once its size and content pass.
 */
#include "zip_comment.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "failure.h"

namespace zip {

using archiver::failure;

std::vector<unsigned char> read_comment(const reader& r) {
  const layout& l = r.where();
  unsigned char len[2];
  r.read_at(l.end_pos + end::comment_len, len, sizeof len);
  std::vector<unsigned char> comment(get16(len));
  r.read_at(l.end_pos + end_len, comment.data(), comment.size());
  return comment;
}

// Needs only the length field: a stored length of 5 gives the offset five bytes past the end
// record.
std::uint64_t after_comment_pos(const reader& r) {
  const layout& l = r.where();
  unsigned char len[2];
  r.read_at(l.end_pos + end::comment_len, len, sizeof len);
  return l.end_pos + end_len + get16(len);
}

std::vector<unsigned char> read_new_comment(int fd, const struct stat& st,
                                            const std::string& name) {
  auto too_long = [&](std::uint64_t size) {
    return failure(name + ": " + std::to_string(size) + " bytes, longer than the " +
                   std::to_string(max_comment) + " an archive comment may have, not set");
  };
  if (static_cast<std::uint64_t>(st.st_size) > max_comment) throw too_long(st.st_size);
  // One byte more than a comment may have tells a file that grew.
  std::vector<unsigned char> comment(max_comment + 1);
  std::size_t got = 0;
  while (got < comment.size()) {
    // Explicit offsets leave the descriptor's own position unused and unmoved; a short read goes
    // round again.
    ssize_t n = pread(fd, comment.data() + got, comment.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) archiver::fail_errno(name);
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Reading stops at the full buffer, so a file that grew is reported as 65536 bytes however long
  // it is.
  if (got > max_comment) throw too_long(got);
  comment.resize(got);
  static constexpr unsigned char sig[] = {'P', 'K', 5, 6};
  // The match may begin at any byte; an empty file passes and gives an empty comment.
  if (std::search(comment.begin(), comment.end(), std::begin(sig), std::end(sig)) != comment.end())
    throw failure(name + ": holds the signature of an end record, not set as a comment");
  return comment;
}

}  // namespace zip
