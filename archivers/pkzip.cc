// Puts the description, the archive comment or both back into a ZIP archive:
//
//   pkzip.exe -a ARCHIVE NAME
//   pkzip.exe -z ARCHIVE FILE
//   pkzip.exe -a -z ARCHIVE NAME FILE
//
// The first is described below. The second sets the archive comment to
// what FILE holds, raw: only the end record's comment length and the
// comment change, so nothing else moves, and FILE empty leaves the archive
// without a comment. The third does both in one rewrite. FILE is held to
// the same rules as NAME, and to the 65,535 bytes a comment may have; one
// holding an end record's signature is refused, and a comment the same as
// the archive's own is no change.
//
// replaces the data of the first member whose stored name is NAME without
// regard to case, or adds NAME when there is none. Every byte of the archive
// outside that member is carried over as it is: the prefix, the other
// members, the central records, the end records and the comment; only the
// offsets and counts that the change moves are set anew, where the archive
// keeps them. The member keeps its place, its name, its attributes and its
// method (stored or deflated; one packed by the early archivers goes back
// deflated, or stored), and its MS-DOS date and time words stay as
// stored whenever NAME is dated with what they stand for. When nothing
// changed the archive is not touched at all. Otherwise it is rewritten into
// a new file beside it that is flushed to disk and renamed over it, so it is
// always either the old or the new archive; the new one keeps the old one's
// owner and group, permission bits, extended attributes and times, and
// the holes of a sparse archive stay holes.
//
// The archive is opened by its own name only (no symbolic link, no second
// name), and under dizscrub must be the archive its search found, in the
// directory it found it in (held_file.h); it is held under an advisory lock
// while it is read and rewritten, and replaced only while it is still the
// file that was read, of the same size, modification time and change time:
// a writer that came in between keeps its version. NAME must be a regular
// file of the runner's own with no second name. The new archive gets a name
// only once it is complete, the hidden `.ARCHIVE.dizscrub-rewrite.XXXXXXXXXX`
// beside the archive (keyed by the archive's inode where that name is free),
// for the moment before the rename; a kill in that moment leaves it there
// whole, and the next rewrite of the same archive, holding the lock, removes
// it first.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "held_file.h"
#include "platform/error_text.h"
#include "platform/file_stamp.h"
#include "rewrite_leftovers.h"
#include "zip_comment.h"
#include "zip_common.h"
#include "zip_data.h"
#include "zip_format.h"
#include "zip_patch.h"
#include "zip_reader.h"
#include "zip_writer.h"

namespace {

using archiver::failure;
using archiver::printable;
using namespace zip;

// The words of the member's new date and time, and the time they stand for.
struct dating {
  std::uint16_t date = 0, time = 0;
  bool changed = false;  // the description is dated otherwise than the stored words say
  timespec mtime{};      // the description's last-write time
};

dating date_member(const member& m, const struct stat& desc) {
  dating d;
  d.mtime = desc.st_mtim;
  // The extractor dates the description with what the stored words stand
  // for; a description dated so keeps them, even words that name no real
  // moment, which no conversion back could give again.
  const platform::file_stamp stored = platform::stamp_of_dos(m.date, m.time);
  if (stored.mtime.tv_sec == d.mtime.tv_sec && d.mtime.tv_nsec == 0) {
    d.date = m.date;
    d.time = m.time;
    return d;
  }
  // Any other time is a change, even one that gives the same words (they
  // count seconds in twos): the time extras and the file get it.
  const platform::file_stamp now{d.mtime};
  d.date = platform::dos_date(now);
  d.time = platform::dos_time(now);
  d.changed = true;
  return d;
}

// Whether the member holds exactly what the file holds.
bool same_content(const reader& r, const member& m, int fd) {
  unpacker old(r, m);
  archiver::byte_block a(64 * 1024), b(64 * 1024);
  if (lseek(fd, 0, SEEK_SET) < 0) archiver::fail_errno("cannot read the description");
  for (;;) {
    std::size_t n = old.read(a.data(), a.size());
    std::size_t got = 0;
    while (got < n) {
      ssize_t k = ::read(fd, b.data() + got, n - got);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) archiver::fail_errno("cannot read the description");
      if (k == 0) return false;
      got += static_cast<std::size_t>(k);
    }
    if (std::memcmp(a.data(), b.data(), n) != 0) return false;
    if (n == 0) {
      unsigned char extra;
      ssize_t k;
      while ((k = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {
      }
      return k == 0;
    }
  }
}

struct target {
  std::string where;  // the archive's name in messages
  int dirfd;
  std::string dir;   // its directory, in messages
  std::string base;  // its name in its directory
};

// The archive being rewritten, as it was when it was read, the
// description that goes into it, and the comment it gets instead of its
// own, or null when its comment stays.
struct job {
  reader& r;
  int afd;
  struct stat ast;
  int dfd;
  struct stat dst;
  target t;
  const std::vector<unsigned char>* comment = nullptr;
  bool locked = false;  // the adder holds the archive's lock
};

// The description as it was read, held to the bound its size was checked
// against when it was opened: it may have grown since.
void check_description_size(const packed& p) {
  if (p.usize > archiver::max_description_size)
    throw failure("the description grew to " + std::to_string(p.usize) +
                  " bytes while it was read, too large for a description");
}

// Reads the new archive back as the next run will, before it takes the old
// one's place: its parts must lie where they were written, and every
// member must check out. Bytes carried over can read otherwise once the
// records around them moved (a stray end-record signature in a comment,
// say); such an archive is not put in place.
void check_rewrite(int fd, std::uint64_t size, const layout& old, const shift& s, const target& t,
                   const std::vector<unsigned char>* comment) {
  auto moved = [](std::uint64_t pos, std::int64_t by) {
    return pos + static_cast<std::uint64_t>(by);
  };
  const std::string refused = t.where + ": the rewritten archive would not read back as written";
  try {
    reader again(fd, size, t.where);
    const layout& l = again.where();
    if (l.base != old.base || l.cd_pos != moved(old.cd_pos, s.data) ||
        l.cd_size != moved(old.cd_size, s.cd) || l.count != old.count + s.added ||
        l.end_pos != moved(old.end_pos, s.records()) || l.has_zip64 != old.has_zip64 ||
        (l.has_zip64 && (l.end64_pos != moved(old.end64_pos, s.records()) ||
                         l.locator_offset != moved_locator_offset(old, s))))
      throw failure(refused + ", not changed");
    if (comment && read_comment(again) != *comment) throw failure(refused + ", not changed");
    member x;
    while (again.next(x)) {
    }
  } catch (const failure& e) {
    const std::string why = e.what();
    throw failure(why.starts_with(refused) ? why : refused + " (" + why + "), not changed");
  }
}

// Refuses to go on unless the archive may be rewritten: the runner may
// write it, and its mode does not say it is read-only. An archive that
// needs no change never gets here.
void check_writable(const job& j) {
  // access() grants root everything; a sysop who took the write bits away
  // still wants the archive left alone.
  if ((j.ast.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
    throw failure(j.t.where + ": archive is read-only, not changed");
  // The file open on the descriptor, whatever its name now stands for.
  const std::string self = "/proc/self/fd/" + std::to_string(j.afd);
  const bool by_fd = access(self.c_str(), F_OK) == 0;
  if (faccessat(by_fd ? AT_FDCWD : j.t.dirfd, by_fd ? self.c_str() : j.t.base.c_str(), W_OK,
                AT_EACCESS) != 0)
    throw failure("cannot write " + j.t.where + ": " + platform::error_text(errno));
}

// A new file beside the archive, under a hidden name that says what it is
// should a kill leave it there; what an earlier, killed rewrite of the
// archive left so goes first.
std::string rewrite_prefix(const job& j) { return j.t.base + ".dizscrub-rewrite"; }

// The hidden name a rewrite of the archive takes when it is free: the same
// for every rewrite of the file that stands there now.
std::string rewrite_name(const job& j) {
  return archiver::temp_name(rewrite_prefix(j), static_cast<std::uint64_t>(j.ast.st_ino));
}

archiver::temp_file new_archive(const job& j) {
  if (j.locked) archiver::remove_leftover_rewrites(j.t.dirfd, rewrite_prefix(j), rewrite_name(j));
  return archiver::temp_file(j.t.dirfd, rewrite_prefix(j), 0600,
                             j.t.where + " in its directory " + j.t.dir);
}

// Makes the new archive durable and puts it in place of the old one.
void put_in_place(archiver::temp_file& temp, const job& j) {
  const target& t = j.t;
  archiver::carry_attributes(j.afd, j.ast, temp.fd());
  if (fsync(temp.fd()) != 0) archiver::fail_errno(t.where + ": cannot flush the new archive");
  // Someone who replaced or changed the archive meanwhile keeps their
  // archive. j.ast is the archive as it was opened, which under dizscrub is
  // the one its search found (held_file.h), so the name is held to that.
  struct stat now;
  if (fstatat(t.dirfd, t.base.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 ||
      now.st_dev != j.ast.st_dev || now.st_ino != j.ast.st_ino)
    throw failure(t.where + ": was replaced while it was rewritten, not changed");
  auto same = [](const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
  };
  if (fstat(j.afd, &now) != 0) archiver::fail_errno(t.where);
  if (now.st_size != j.ast.st_size || !same(now.st_mtim, j.ast.st_mtim) ||
      !same(now.st_ctim, j.ast.st_ctim))
    throw failure(t.where + ": was changed by another program while it was rewritten, not changed");
  temp.replace(t.base.c_str(), rewrite_name(j));
  if (fsync(t.dirfd) != 0) archiver::fail_errno(t.where + ": cannot flush its directory");
}

// How the description goes back. A stored or deflated member keeps its
// method. Neither program packs the early archivers' methods: such a
// member goes back deflated, as the second generation of archivers puts
// it, or stored where deflating does not make it smaller; it then needs
// version 2.0 to extract, and flag bits 1 and 2, which told the old method
// how it packed, are cleared.
struct put_back {
  std::uint16_t method;
  bool renewed;  // the method changed, and with it the version and flags
};

put_back put_back_as(const member& m, int dfd) {
  if (m.method == method_stored || m.method == method_deflated) return {m.method, false};
  const packed d = measure_deflated(dfd);
  return {d.csize < d.usize ? method_deflated : method_stored, true};
}

// Sets the method, version needed and flags of a local header or central
// record (whose fields lie at `needed`, `flags` and `method`).
void renew_method(std::vector<unsigned char>& h, std::size_t needed, std::size_t flags,
                  std::size_t method, const put_back& how) {
  if (!how.renewed) return;
  put16(&h[method], how.method);
  put16(&h[flags], get16(&h[flags]) & ~flag_method_options);
  const std::uint16_t version = get16(&h[needed]);
  if ((version & 0xff) < 20) put16(&h[needed], static_cast<std::uint16_t>((version & 0xff00) | 20));
}

// What a rewrite did to the comment, for the line that reports it.
std::string comment_news(const job& j) {
  if (!j.comment) return "";
  if (j.comment->empty()) return ", and removed its comment";
  return ", and set its comment (" + std::to_string(j.comment->size()) + " bytes)";
}

// Gives the archive its new comment and changes nothing else: every byte
// up to the end record's comment length is carried, and so is whatever
// followed the old comment.
void set_comment(const job& j) {
  check_writable(j);
  const layout& l = j.r.where();
  const std::vector<unsigned char>& comment = *j.comment;
  archiver::temp_file temp = new_archive(j);
  archive_writer w(temp.fd());
  w.copy(j.afd, 0, l.end_pos + end::comment_len);
  unsigned char len[2];
  put16(len, static_cast<std::uint16_t>(comment.size()));
  w.put(len, sizeof len);
  w.put(comment);
  const std::uint64_t after = after_comment_pos(j.r);
  w.copy(j.afd, after, l.file_size - after);
  w.flush();
  check_rewrite(temp.fd(), w.pos(), l, shift{}, j.t, j.comment);
  put_in_place(temp, j);
  if (comment.empty())
    std::printf("removed the comment of %s\n", j.t.where.c_str());
  else
    std::printf("set the comment of %s (%zu bytes)\n", j.t.where.c_str(), comment.size());
}

void replace_member(const job& j, const member& m) {
  reader& r = j.r;
  const target& t = j.t;
  const std::string what = t.where + ": " + printable(m.name());
  if (m.special()) throw failure(what + ": not a regular file, not changed");
  check_unpackable(r, m);
  const dating d = date_member(m, j.dst);

  const packed now = measure(j.dfd);
  check_description_size(now);
  if (now.usize == m.usize && now.crc == m.crc && !d.changed && same_content(r, m, j.dfd)) {
    std::printf("unchanged %s in %s\n", printable(m.name()).c_str(), t.where.c_str());
    if (j.comment) set_comment(j);
    return;
  }
  check_writable(j);

  // The new local header: the old one with the new date, sizes and CRC,
  // and the sizes in it rather than in a data descriptor.
  const put_back how = put_back_as(m, j.dfd);
  std::vector<unsigned char> lh(static_cast<std::size_t>(m.local_len));
  r.read_at(m.local_pos, lh.data(), lh.size());
  put16(&lh[local::flags], get16(&lh[local::flags]) & ~flag_descriptor);
  renew_method(lh, local::needed, local::flags, local::method, how);
  put16(&lh[local::date], d.date);
  put16(&lh[local::time], d.time);
  if (d.changed) align_time_extras(lh, local_extra(lh), d.mtime);

  archiver::temp_file temp = new_archive(j);
  archive_writer w(temp.fd());
  w.copy(j.afd, 0, m.local_pos);
  const std::uint64_t header_pos = w.pos();
  w.skip(lh.size());
  const packed p = pack(j.dfd, how.method, temp.fd(), header_pos + lh.size());
  check_description_size(p);
  set_local_sizes(lh, p);
  archiver::write_at(temp.fd(), lh.data(), lh.size(), header_pos);
  w.skip(p.csize);

  const std::uint64_t old_span = m.span_end() - m.local_pos;
  shift s;
  s.data = static_cast<std::int64_t>(lh.size() + p.csize) - static_cast<std::int64_t>(old_span);
  const layout& l = r.where();
  w.copy(j.afd, m.span_end(), l.cd_pos - m.span_end());

  // The central directory, record by record, with the offsets behind the
  // member moved and the member's own record brought up to date.
  const std::uint64_t span_start = m.offset, span_end = m.offset + old_span;
  member x;
  r.rewind();
  while (r.next(x)) {
    if (x.index == m.index) {
      std::vector<unsigned char>& h = x.central;
      put16(&h[central::flags], get16(&h[central::flags]) & ~flag_descriptor);
      renew_method(h, central::needed, central::flags, central::method, how);
      put16(&h[central::date], d.date);
      put16(&h[central::time], d.time);
      if (d.changed) align_time_extras(h, central_extra(h), d.mtime);
      set_central_sizes(h, p);
      s.cd = static_cast<std::int64_t>(h.size()) - static_cast<std::int64_t>(m.central.size());
    } else if ((x.offset >= span_start && x.offset < span_end) ||
               (x.offset < span_start && x.span_end() > m.local_pos)) {
      throw failure(what + ": overlaps another member, not changed");
    } else if (x.offset > span_start) {
      move_offset(x.central, x, s.data, t.where);
    }
    w.put(x.central);
  }
  write_end_records(w, r, j.afd, s, j.comment);
  w.flush();
  check_rewrite(temp.fd(), w.pos(), l, s, t, j.comment);
  put_in_place(temp, j);
  std::printf("replaced %s in %s (%" PRIu64 " bytes)%s\n", printable(m.name()).c_str(),
              t.where.c_str(), p.usize, comment_news(j).c_str());
}

void add_member(const job& j, const char* name) {
  reader& r = j.r;
  const target& t = j.t;
  const layout& l = r.where();
  const std::string_view n(name);
  const platform::file_stamp stamp{j.dst.st_mtim};
  const std::uint64_t offset = l.cd_pos - l.base;
  if (offset >= mark32)
    throw failure(t.where + ": would need ZIP64 offsets for a new member, not changed");
  check_writable(j);

  std::vector<unsigned char> lh(local_len + n.size());
  put32(&lh[0], local_sig);
  put16(&lh[local::needed], 20);
  put16(&lh[local::method], method_deflated);
  put16(&lh[local::time], platform::dos_time(stamp));
  put16(&lh[local::date], platform::dos_date(stamp));
  put16(&lh[local::name_len], static_cast<std::uint16_t>(n.size()));
  std::memcpy(&lh[local_len], n.data(), n.size());

  archiver::temp_file temp = new_archive(j);
  archive_writer w(temp.fd());
  w.copy(j.afd, 0, l.cd_pos);
  const std::uint64_t header_pos = w.pos();
  w.skip(lh.size());
  const packed p = pack(j.dfd, method_deflated, temp.fd(), header_pos + lh.size());
  check_description_size(p);
  set_local_sizes(lh, p);
  archiver::write_at(temp.fd(), lh.data(), lh.size(), header_pos);
  w.skip(p.csize);

  member x;
  r.rewind();
  while (r.next(x)) w.put(x.central);
  std::vector<unsigned char> ch(central_len + n.size());
  put32(&ch[0], central_sig);
  put16(&ch[central::made_by], (3 << 8) | 20);  // Unix, so the mode below counts
  // From the version needed to the sizes, the central record repeats the
  // local header's fields in the same order.
  std::memcpy(&ch[central::needed], &lh[local::needed], local::name_len - local::needed);
  put16(&ch[central::name_len], static_cast<std::uint16_t>(n.size()));
  put16(&ch[central::extra_len], 0);
  put32(&ch[central::external], static_cast<std::uint32_t>(S_IFREG | 0644) << 16);
  put32(&ch[central::offset], static_cast<std::uint32_t>(offset));
  std::memcpy(&ch[central_len], n.data(), n.size());
  w.put(ch);
  const shift s{.data = static_cast<std::int64_t>(lh.size() + p.csize),
                .cd = static_cast<std::int64_t>(ch.size()),
                .added = 1};
  write_end_records(w, r, j.afd, s, j.comment);
  w.flush();
  check_rewrite(temp.fd(), w.pos(), l, s, t, j.comment);
  put_in_place(temp, j);
  std::printf("added %s to %s (%" PRIu64 " bytes)%s\n", printable(n).c_str(), t.where.c_str(),
              p.usize, comment_news(j).c_str());
}

// Puts NAME (when given) and the comment from FILE (when given) into the
// archive, in one rewrite at most.
void add(const char* archive, const char* name, const char* file) {
  if (name) archiver::check_plain_name(name);
  if (file) archiver::check_plain_name(file);
  archiver::archive_file a = archiver::open_archive(archive, "not changed");
  const struct stat& ast = a.st;
  const archiver::unique_fd& afd = a.fd;
  target t{printable(archive), a.dirfd.get(), printable(a.dir), a.base};
  // Another program that takes the same lock (an upload processor adding
  // to the archive, say) is not raced; one that does not is caught before
  // the rename.
  // Where the file system keeps no such locks (some network file systems
  // refuse them on a file open for reading), the check before the rename
  // stands alone.
  const bool locked = flock(afd.get(), LOCK_EX | LOCK_NB) == 0;
  if (!locked && errno == EWOULDBLOCK)
    throw failure(t.where + ": is locked by another program, not changed");

  // The description: a file of the runner's own, with no other name, so
  // that nobody else can have put it there or change it through another.
  struct stat dst {};
  archiver::unique_fd dfd;
  if (name) {
    dfd = archiver::open_regular_file(name, dst, "not added");
    if (dst.st_dev == ast.st_dev && dst.st_ino == ast.st_ino)
      throw failure(t.where + ": is " + printable(name) + " itself, not changed");
    if (dst.st_uid != geteuid())
      throw failure(printable(name) + ": belongs to another user, not added");
    if (static_cast<std::uint64_t>(dst.st_size) > archiver::max_description_size)
      throw failure(printable(name) + ": " + std::to_string(dst.st_size) +
                    " bytes, too large for a description");
  }
  // The comment: held to the same rules.
  std::vector<unsigned char> comment;
  if (file) {
    struct stat cst;
    archiver::unique_fd cfd = archiver::open_regular_file(file, cst, "not set");
    if (cst.st_dev == ast.st_dev && cst.st_ino == ast.st_ino)
      throw failure(t.where + ": is " + printable(file) + " itself, not changed");
    comment = read_new_comment(cfd.get(), cst, printable(file));
  }

  reader r(afd.get(), static_cast<std::uint64_t>(ast.st_size), t.where);
  job j{r, afd.get(), ast, dfd.get(), dst, t};
  j.locked = locked;
  if (file) {
    if (comment == read_comment(r))
      std::printf("unchanged the comment of %s\n", t.where.c_str());
    else
      j.comment = &comment;
  }
  if (!name) {
    // The members are walked as the other commands walk them, so that the
    // comment goes only into an archive the run could also clean.
    member x;
    while (r.next(x)) {
    }
    if (j.comment) set_comment(j);
    return;
  }
  std::optional<member> found = find_member(r, name);
  if (found)
    replace_member(j, *found);
  else
    add_member(j, name);
}

}  // namespace

int main(int argc, char** argv) {
  static constexpr archiver::command commands[] = {
      {"-a", "NAME",
       "Puts the file NAME into the ZIP archive ARCHIVE, in place of the first member\n"
       "of that name (without regard to case).",
       [](std::span<char* const> a) { add(a[0], a[1], nullptr); }},
      {"-z", "FILE", "Sets the comment of the ZIP archive ARCHIVE to what FILE holds, as it is.",
       [](std::span<char* const> a) { add(a[0], nullptr, a[1]); }},
      {"-a -z", "NAME FILE", "Does both in one rewrite of the archive.",
       [](std::span<char* const> a) { add(a[0], a[1], a[2]); }},
  };
  return archiver::run_command(argc, argv, commands);
}
