// Runs the extractor and the adder in-process on arbitrary archive bytes.
//
// Input: one byte n, then n bytes of new description (fewer if the input
// ends), then the archive. In a private working directory the archive is
// written as ARCHIVE.ZIP and the programs run as dizscrub runs them:
//
//   pkunzip.exe -o ARCHIVE.ZIP file_id.diz
//   pkzip.exe -a ARCHIVE.ZIP file_id.diz   (the description as extracted)
//   pkzip.exe -a ARCHIVE.ZIP file_id.diz   (file_id.diz holding the new bytes)
//
// and then the comment commands, the new bytes serving as the new comment:
//
//   pkunzip.exe -z ARCHIVE.ZIP comment.$$$
//   pkzip.exe -z ARCHIVE.ZIP comment.$$$   (comment.$$$ holding the new bytes)
//   pkzip.exe -a ARCHIVE.ZIP file_id.diz -z comment.$$$   (both holding them)
//
// then the member list of the archive as it came:
//
//   pkunzip.exe -l ARCHIVE.ZIP members.$$$
//
// and last a deletion from the archive as it came:
//
//   pkzip.exe -d ARCHIVE.ZIP NAME OTHER    (NAME the name of member n, counted
//                                          round the members, OTHER the next
//                                          member's in upper case)
//
// Whatever the bytes, none of the runs may crash, leak memory or a file
// descriptor, or hang, and a failed run leaves nothing behind and the
// archive as it was, byte for byte and inode for inode. Beyond that:
// - a successful extraction gives the data of the first member named
//   file_id.diz without regard to case (as libzip reads it, where it can),
//   dated with what the member's MS-DOS date and time words stand for, and
//   a description that looks like an archive is never extracted;
// - the description put back as it came out changes nothing: the adder
//   succeeds and leaves the archive's bytes, inode and date as they were;
//   so does the new description when it equals the member and its date
//   gives the same words;
// - any other successful add leaves an archive the archivers' reader accepts
//   again, in which every byte outside the description member is the old
//   one apart from the offsets and counts the change moves, the description
//   keeps its place, name, method (a shrunk, reduced or imploded one goes
//   back deflated or stored) and attributes, and comes out again
//   through the extractor with the new bytes and date (unless those look
//   like an archive, which the extractor refuses). libzip, a reader
//   that owes nothing to the archivers, agrees on the members' names and
//   on the data of every other member;
// - a comment taken out is the archive's comment as stored, and never one
//   that looks like an archive;
// - a comment set leaves every byte before the end record's comment length
//   as it was, and the reader finds the new comment; the combined command
//   after both of the adds above succeeded changes nothing;
// - the member list holds the line of every member the reader walks, in
//   its order, leaving out the same members as listed() does, and is
//   refused only where it would look like an archive;
// - the deletion takes out every listed member of those names and nothing
//   else (see check_delete).
//
// The process runs under New York's rules for local time, so that MS-DOS
// words in the hour the change to summer time skips name no real moment.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archivers/adder.h"
#include "archivers/extractor.h"
#include "archivers/failure.h"
#include "archivers/member_listing.h"
#include "archivers/zip_format.h"
#include "archivers/zip_reader.h"
#include "fuzz/archive_libzip.h"
#include "fuzz/fault.h"
#include "fuzz/work_dir.h"
#include "platform/archive_marks.h"
#include "platform/fd.h"
#include "platform/file_ends.h"
#include "platform/file_stamp.h"

namespace {

constexpr char archive_name[] = "ARCHIVE.ZIP";
constexpr char diz[] = "file_id.diz";
constexpr char comment_file[] = "comment.$$$";
constexpr char list_file[] = "members.$$$";

// Last-write times given to the files before a program runs: even seconds
// in January, which an MS-DOS date and time hold exactly.
constexpr time_t archive_time = 946684800 + 86400 * 3 + 7200;  // 2000-01-04
constexpr time_t diz_time = 978307200 + 86400 * 9 + 4242;      // 2001-01-10 01:10:42 UTC

// Members whose data the target reads through libzip are bounded, so that a
// small archive that inflates to gigabytes costs no more than this.
constexpr std::uint64_t max_compared_data = 1u << 24;

[[noreturn]] void fault(const char* what) { fuzz::fault("archive_fuzz", what); }

using bytes = std::string;

bool write_file(const char* name, std::string_view data, time_t mtime) {
  platform::unique_fd fd(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (!fd) return false;
  const timespec times[2] = {{mtime, 0}, {mtime, 0}};
  bool ok =
      platform::write_all(fd.get(), data.data(), data.size()) && ::futimens(fd.get(), times) == 0;
  return fd.close() && ok;
}

std::optional<bytes> read_file(const char* name) {
  platform::unique_fd fd(::open(name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return std::nullopt;
  bytes out;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd.get(), buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  if (n < 0) return std::nullopt;
  return out;
}

// What a file is apart from its content: which inode, and its date.
struct identity {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  bool operator==(const identity& o) const {
    return dev == o.dev && ino == o.ino && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

std::optional<identity> identity_of(const char* name) {
  struct stat st;
  if (::lstat(name, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identity{st.st_dev, st.st_ino, st.st_mtim};
}

// The names in the working directory.
std::set<std::string> entries() {
  std::set<std::string> names;
  DIR* d = ::opendir(".");
  if (!d) fault("cannot list the working directory");
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace(n);
  }
  ::closedir(d);
  return names;
}

void clear_directory() {
  for (const std::string& name : entries()) {
    if (::unlink(name.c_str()) != 0) fault("cannot empty the working directory");
  }
}

// The lowest free descriptor: a program that leaves one open moves it.
int lowest_free_fd() {
  int fd = ::dup(STDIN_FILENO);
  if (fd < 0) fault("cannot probe the free descriptors");
  ::close(fd);
  return fd;
}

// Runs the program with the options, the archive, then the operands.
int run(int (*program)(int, char**), const char* argv0, std::vector<std::string> words) {
  words.insert(words.begin(), argv0);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int free_before = lowest_free_fd();
  const int status = program(static_cast<int>(words.size()), argv.data());
  if (lowest_free_fd() != free_before) fault("an archiver left a file descriptor open");
  return status;
}

int extract() { return run(archiver::extractor_main, "pkunzip.exe", {"-o", archive_name, diz}); }
int add() { return run(archiver::adder_main, "pkzip.exe", {"-a", archive_name, diz}); }
int extract_comment() {
  return run(archiver::extractor_main, "pkunzip.exe", {"-z", archive_name, comment_file});
}
int set_comment() {
  return run(archiver::adder_main, "pkzip.exe", {"-z", archive_name, comment_file});
}
int add_both() {
  return run(archiver::adder_main, "pkzip.exe", {"-a", archive_name, diz, "-z", comment_file});
}
int delete_members(const std::vector<std::string>& names) {
  std::vector<std::string> words = {"-d", archive_name};
  words.insert(words.end(), names.begin(), names.end());
  return run(archiver::adder_main, "pkzip.exe", words);
}
int list_members() {
  return run(archiver::extractor_main, "pkunzip.exe", {"-l", archive_name, list_file});
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 'a' - 'A';
    if (y >= 'a' && y <= 'z') y -= 'a' - 'A';
    if (x != y) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The archive as the archivers' reader sees it.

struct walked {
  zip::layout where;
  std::vector<zip::member> members;
  std::optional<std::size_t> description;  // index of the first file_id.diz

  const zip::member& desc() const { return members[*description]; }
  std::uint64_t cd_end() const { return where.cd_pos + where.cd_size; }
};

// The layout and every member of the archive, or nothing when the reader
// refuses it. The reader reports refusals as archiver::failure and nothing
// else; anything else it throws ends the run as a crash.
std::optional<walked> walk(std::string_view archive) {
  platform::unique_fd fd(::memfd_create("archive", MFD_CLOEXEC));
  if (!fd || !platform::write_all(fd.get(), archive.data(), archive.size()))
    fault("cannot put the archive in memory");
  try {
    zip::reader r(fd.get(), archive.size(), "archive");
    walked w;
    w.where = r.where();
    zip::member m;
    while (r.next(m)) {
      if (!w.description && same_name(m.name(), diz)) w.description = w.members.size();
      w.members.push_back(m);
    }
    return w;
  } catch (const archiver::failure&) {
    return std::nullopt;
  }
}

std::string_view span(std::string_view file, std::uint64_t from, std::uint64_t to) {
  if (from > to || to > file.size()) fault("a span the reader gave lies outside the file");
  return file.substr(from, to - from);
}

std::string_view member_span(std::string_view file, const zip::member& m) {
  return span(file, m.local_pos, m.span_end());
}

// A copy of the bytes with the given stretches (position, length) set to
// zero: what must stay the same when only those may change.
struct stretch {
  std::uint64_t at, len;
};
bytes blanked(std::string_view b, std::initializer_list<stretch> fields) {
  bytes out(b);
  for (stretch f : fields) {
    if (f.at > out.size() || f.len > out.size() - f.at) fault("a field lies outside its record");
    std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(f.at), f.len, '\0');
  }
  return out;
}

const unsigned char* ubytes(std::string_view b) {
  return reinterpret_cast<const unsigned char*>(b.data());
}

// ---------------------------------------------------------------------------
// Extra fields of the description member.

struct field {
  std::uint16_t id;
  bytes data;
};

// The whole fields of a block of extra fields, and the tail that is no
// whole field (padding some producers leave).
struct fields {
  std::vector<field> whole;
  bytes tail;
};

fields split_extra(std::string_view block) {
  fields f;
  std::size_t at = 0;
  while (at + 4 <= block.size()) {
    std::size_t size = zip::get16(ubytes(block) + at + 2);
    if (at + 4 + size > block.size()) break;
    f.whole.push_back({zip::get16(ubytes(block) + at), bytes(block.substr(at + 4, size))});
    at += 4 + size;
  }
  f.tail = block.substr(at);
  return f;
}

bool is_time_field(std::uint16_t id) {
  return id == zip::unix_time_extra || id == zip::old_unix_extra || id == zip::pkware_unix_extra ||
         id == zip::ntfs_extra;
}

// Where a time field keeps the last-write time: position and length, as
// seconds since 1970 (4 bytes) or 100 ns since 1601 (8 bytes); nothing
// when it keeps none.
std::optional<stretch> mtime_slot(const field& f) {
  const std::size_t size = f.data.size();
  const unsigned char* d = ubytes(f.data);
  if (f.id == zip::unix_time_extra && size >= 5 && (d[0] & 1)) return stretch{1, 4};
  if ((f.id == zip::old_unix_extra || f.id == zip::pkware_unix_extra) && size >= 8)
    return stretch{4, 4};
  if (f.id == zip::ntfs_extra) {
    for (std::size_t a = 4; a + 4 <= size;) {
      std::size_t tag = zip::get16(d + a), tsize = zip::get16(d + a + 2);
      if (a + 4 + tsize > size) return std::nullopt;
      if (tag == 1) return tsize >= 24 ? std::optional<stretch>(stretch{a + 4, 8}) : std::nullopt;
      a += 4 + tsize;
    }
  }
  return std::nullopt;
}

bool holds_time(const field& f, const stretch& s, time_t t) {
  const unsigned char* d = ubytes(f.data) + s.at;
  if (s.len == 4) return zip::get32(d) == static_cast<std::uint64_t>(t);
  return zip::get64(d) == static_cast<std::uint64_t>(t + 11644473600) * 10000000u;
}

// The description's extra fields after the rewrite against those before:
// the same fields in the same order and the same tail, apart from the ZIP64
// size slots (blanked by the caller) and, when its date words changed, the
// time fields, which may each be dropped or given the new time.
void check_extras(std::string_view before, std::string_view after, bool date_changed,
                  time_t new_time, const char* where) {
  if (!date_changed) {
    if (before != after) fault(where);
    return;
  }
  fields b = split_extra(before), a = split_extra(after);
  if (a.tail != b.tail) fault(where);
  std::size_t j = 0;
  for (const field& f : a.whole) {
    // The next field before the rewrite that this one can be.
    for (;; ++j) {
      if (j == b.whole.size()) fault(where);
      const field& g = b.whole[j];
      if (g.id != f.id || g.data.size() != f.data.size()) {
        if (!is_time_field(g.id)) fault(where);
        continue;
      }
      if (!is_time_field(f.id)) {
        if (g.data != f.data) fault(where);
        break;
      }
      std::optional<stretch> s = mtime_slot(g);
      if (s ? blanked(g.data, {*s}) == blanked(f.data, {*s}) : g.data == f.data) {
        if (s && !holds_time(f, *s, new_time))
          fault("a time field of the description does not hold its new date");
        break;
      }
    }
    ++j;
  }
  for (; j < b.whole.size(); ++j)
    if (!is_time_field(b.whole[j].id)) fault(where);
}

// ---------------------------------------------------------------------------
// The checks.

// The date words the adder must give the description dated `t`: those
// stored when they stand for `t`, else the words of `t`.
std::pair<std::uint16_t, std::uint16_t> expected_words(const zip::member& m, time_t t) {
  if (platform::stamp_of_dos(m.date, m.time).mtime.tv_sec == t) return {m.date, m.time};
  const platform::file_stamp s{{t, 0}};
  return {platform::dos_date(s), platform::dos_time(s)};
}

// Whether libzip opens the archive and reads it as the reader did, so that
// what it reads afterwards can be held against the archivers. libzip takes
// every offset from the start of the file, so it has no say on an archive
// whose offsets count from after a prefix; and where the archive holds more
// than one end record, it may take another one than the reader: then only
// a matching count of members, more than none, shows it took the same.
std::size_t end_signatures(std::string_view archive) {
  constexpr std::string_view signature("PK\x05\x06", 4);
  std::size_t n = 0;
  for (std::size_t at = archive.find(signature); at != std::string_view::npos;
       at = archive.find(signature, at + 1))
    ++n;
  return n;
}

bool libzip_agrees(fuzz::libzip_view& v, std::string_view archive, const walked& w) {
  if (w.where.base != 0 || !v.open(archive) || v.count() != w.members.size()) return false;
  return !w.members.empty() || end_signatures(archive) == 1;
}

void check_extraction(const bytes& archive, const std::optional<walked>& old, int status) {
  if (read_file(archive_name) != archive) fault("the extractor changed the archive");
  std::set<std::string> left = entries();
  if (status != 0) {
    if (left != std::set<std::string>{archive_name}) fault("a failed extraction left files behind");
    return;
  }
  if (left != std::set<std::string>{archive_name, diz})
    fault("a successful extraction left other files than the description");
  if (!old) fault("extracted from an archive that the reader refuses");
  if (!old->description) fault("extracted from an archive without a description");
  const zip::member& m = old->desc();
  std::optional<bytes> got = read_file(diz);
  if (!got || got->size() != m.usize ||
      crc32(0, ubytes(*got), static_cast<uInt>(got->size())) != m.crc)
    fault("the extracted description does not have the member's size and CRC");
  if (auto ends = platform::read_file_ends(diz, platform::archive_head, platform::archive_tail);
      !ends || platform::looks_like_archive(*ends))
    fault("the extracted description looks like an archive");
  std::optional<identity> id = identity_of(diz);
  if (!id || id->mtime.tv_sec != platform::stamp_of_dos(m.date, m.time).mtime.tv_sec ||
      id->mtime.tv_nsec != 0)
    fault("the extracted description does not carry the member's date");

  fuzz::libzip_view v;
  if (libzip_agrees(v, archive, *old)) {
    std::optional<bytes> want = v.data(*old->description, max_compared_data);
    if (want && want != got) fault("the extracted description differs from what libzip reads");
  }
}

// The end records and what surrounds them, with the fields an add may
// change blanked: counts, the central directory's size and offset, the
// locator's offset. Everything else after the central directory (bytes
// before the end records, the ZIP64 record's own extensible data, the
// archive comment and anything after it) stays.
bytes end_part(std::string_view file, const walked& w) {
  const zip::layout& l = w.where;
  const std::uint64_t from = w.cd_end();
  std::string_view tail = span(file, from, file.size());
  bytes out = blanked(tail, {{l.end_pos - from + zip::end::disk_count, 2},
                             {l.end_pos - from + zip::end::count, 2},
                             {l.end_pos - from + zip::end::cd_size, 4},
                             {l.end_pos - from + zip::end::cd_offset, 4}});
  if (l.has_zip64)
    out = blanked(out, {{l.end64_pos - from + zip::end64::disk_count, 8},
                        {l.end64_pos - from + zip::end64::count, 8},
                        {l.end64_pos - from + zip::end64::cd_size, 8},
                        {l.end64_pos - from + zip::end64::cd_offset, 8},
                        {l.locator_pos - from + zip::locator::offset, 8}});
  return out;
}

void check_layout(const walked& before, const walked& after, std::int64_t data_delta,
                  std::uint64_t added) {
  const zip::layout &b = before.where, &a = after.where;
  const auto moved = static_cast<std::uint64_t>(data_delta);
  if (a.base != b.base || a.cd_pos != b.cd_pos + moved || a.has_zip64 != b.has_zip64 ||
      a.count != b.count + added || after.members.size() != before.members.size() + added)
    fault("the reader places the rewritten archive's parts otherwise");
  const std::uint64_t b_end = before.cd_end(), a_end = after.cd_end();
  if (a.end_pos - a_end != b.end_pos - b_end ||
      (b.has_zip64 && (a.end64_pos - a_end != b.end64_pos - b_end || a.end64_len != b.end64_len ||
                       a.locator_pos - a_end != b.locator_pos - b_end)))
    fault("the end records moved against the central directory");
}

std::string_view record(const zip::member& m) {
  return {reinterpret_cast<const char*>(m.central.data()), m.central.size()};
}

// Another member, before and after the rewrite: the same local header, data
// and data descriptor, and the same central record apart from where its
// local header now is.
void check_other_member(std::string_view old_file, const zip::member& b, std::string_view new_file,
                        const zip::member& a) {
  if (member_span(old_file, b) != member_span(new_file, a))
    fault("another member's local header, data or data descriptor changed");
  bytes bb = blanked(record(b), {{zip::central::offset, 4}});
  bytes ab = blanked(record(a), {{zip::central::offset, 4}});
  if (b.offset_at) bb = blanked(bb, {{b.offset_at, 8}});
  if (a.offset_at) ab = blanked(ab, {{a.offset_at, 8}});
  if (bb != ab || b.offset_at != a.offset_at)
    fault("another member's central record changed beyond its offset");
}

// The description member, before and after its data was replaced.
void check_description(std::string_view old_file, const zip::member& b, std::string_view new_file,
                       const zip::member& a, std::string_view fresh) {
  using namespace zip;
  if (a.local_pos != b.local_pos || a.index != b.index)
    fault("the description member moved among the members");
  if (a.name() != b.name()) fault("the description member's name changed");
  // A member of the early archivers' methods goes back deflated or stored,
  // needing version 2.0, without their flag bits 1 and 2; any other keeps
  // its method.
  const bool renewed = b.method >= 1 && b.method <= 6;
  if (renewed ? a.method != method_stored && a.method != method_deflated : a.method != b.method)
    fault("the description member's method changed");
  auto renew = [&](bytes& f, std::size_t needed, std::size_t flags, std::size_t method) {
    if (!renewed) return;
    unsigned char* p = reinterpret_cast<unsigned char*>(f.data());
    put16(p + method, 0);
    put16(p + flags, get16(p + flags) & ~flag_method_options);
    const std::uint16_t v = get16(p + needed);
    if ((v & 0xff) < 20) put16(p + needed, static_cast<std::uint16_t>((v & 0xff00) | 20));
  };
  const auto [date, time] = expected_words(b, diz_time);
  if (a.date != date || a.time != time)
    fault("the description member's date words are not the file's date");
  // The adder counts any other time than the one the stored words stand
  // for as a change, even one that gives the same words (they count seconds
  // in twos): the time fields then get it too.
  const bool date_changed = platform::stamp_of_dos(b.date, b.time).mtime.tv_sec != diz_time;
  if (a.usize != fresh.size() ||
      a.crc != crc32(0, ubytes(fresh), static_cast<uInt>(fresh.size())) ||
      (a.method == method_stored && a.csize != a.usize))
    fault("the description member's sizes or CRC are not those of the new description");
  if ((a.flags & flag_descriptor) || (a.local_flags & flag_descriptor) || a.descriptor_len != 0)
    fault("the rewritten description still has a data descriptor");

  // Central record: everything but CRC, sizes, date, time and the data
  // descriptor flag stays, and so do its extra fields but for the ZIP64
  // size slots and the time fields.
  std::string_view bc = record(b), ac = record(a);
  const std::size_t name_end = central_len + b.name().size();
  const std::size_t b_extra = get16(&b.central[central::extra_len]);
  const std::size_t a_extra = get16(&a.central[central::extra_len]);
  auto fixed = [&](std::string_view c) {
    bytes f = blanked(c.substr(0, central_len), {{central::time, 2},
                                                 {central::date, 2},
                                                 {central::crc, 4},
                                                 {central::csize, 4},
                                                 {central::usize, 4},
                                                 {central::extra_len, 2}});
    put16(reinterpret_cast<unsigned char*>(f.data()) + central::flags,
          get16(ubytes(f) + central::flags) & ~flag_descriptor);
    renew(f, central::needed, central::flags, central::method);
    return f;
  };
  auto csize_fields = [](std::string_view c, const zip::member& m) {
    bytes f(c);
    if (m.usize_at) f = blanked(f, {{m.usize_at, 8}});
    if (m.csize_at) f = blanked(f, {{m.csize_at, 8}});
    return f;
  };
  if (fixed(bc) != fixed(ac)) fault("the description's central record changed beyond its data");
  bytes bs = csize_fields(bc, b), as = csize_fields(ac, a);
  check_extras(std::string_view(bs).substr(name_end, b_extra),
               std::string_view(as).substr(name_end, a_extra), date_changed, diz_time,
               "the description's central extra fields changed beyond sizes and times");
  if (bc.substr(name_end + b_extra) != ac.substr(name_end + a_extra))
    fault("the description's member comment changed");

  // Local header: likewise, and it carries the new date and sizes itself.
  std::string_view bl = span(old_file, b.local_pos, b.data_pos);
  std::string_view al = span(new_file, a.local_pos, a.data_pos);
  auto local_fixed = [&](std::string_view l) {
    bytes f = blanked(l.substr(0, local_len), {{local::time, 2},
                                               {local::date, 2},
                                               {local::crc, 4},
                                               {local::csize, 4},
                                               {local::usize, 4},
                                               {local::extra_len, 2}});
    put16(reinterpret_cast<unsigned char*>(f.data()) + local::flags,
          get16(ubytes(f) + local::flags) & ~flag_descriptor);
    renew(f, local::needed, local::flags, local::method);
    return f;
  };
  if (local_fixed(bl) != local_fixed(al) || get16(ubytes(al) + local::date) != date ||
      get16(ubytes(al) + local::time) != time)
    fault("the description's local header changed beyond its data and date");
  const std::size_t lname_end = local_len + b.name().size();
  auto local_extra = [&](std::string_view l) {
    bytes e(l.substr(lname_end));
    auto z = find_extra({ubytes(e), e.size()}, zip64_extra);
    if (z) e = blanked(e, {{z->data, std::min<std::size_t>(z->size, 16)}});
    return e;
  };
  check_extras(local_extra(bl), local_extra(al), date_changed, diz_time,
               "the description's local extra fields changed beyond sizes and times");
}

// Compares the rewritten archive with the old one, structure and bytes.
void check_rewrite(const bytes& old_file, const walked& before, const bytes& new_file,
                   std::string_view fresh) {
  std::optional<walked> w = walk(new_file);
  if (!w) fault("the reader refuses the archive the adder wrote");
  const walked& after = *w;
  if (!after.description) fault("no description in the archive after a successful add");

  if (before.description) {
    const std::size_t k = *before.description;
    const zip::member &b = before.desc(), &a = after.desc();
    if (*after.description != k) fault("another member became the first description");
    const std::int64_t delta = static_cast<std::int64_t>(a.span_end() - a.local_pos) -
                               static_cast<std::int64_t>(b.span_end() - b.local_pos);
    check_layout(before, after, delta, 0);
    // Everything before the description, and everything between it and the
    // central directory, is carried over as it was.
    if (span(old_file, 0, b.local_pos) != span(new_file, 0, a.local_pos))
      fault("the archive changed before the description member");
    if (span(old_file, b.span_end(), before.where.cd_pos) !=
        span(new_file, a.span_end(), after.where.cd_pos))
      fault("the archive changed between the description member and the central directory");
    for (std::size_t i = 0; i < before.members.size(); ++i)
      if (i != k) check_other_member(old_file, before.members[i], new_file, after.members[i]);
    check_description(old_file, b, new_file, a, fresh);
  } else {
    const std::uint64_t cd_pos = before.where.cd_pos;
    const zip::member& a = after.members.back();
    if (*after.description != before.members.size() || a.name() != diz)
      fault("the new description is not the last member");
    check_layout(before, after, static_cast<std::int64_t>(a.span_end() - cd_pos), 1);
    if (span(old_file, 0, cd_pos) != span(new_file, 0, cd_pos) || a.local_pos != cd_pos)
      fault("the archive changed before the central directory when a description was added");
    for (std::size_t i = 0; i < before.members.size(); ++i)
      if (before.members[i].central != after.members[i].central)
        fault("a central record changed when a description was added");
    const auto [date, time] = expected_words(a, diz_time);
    const platform::file_stamp s{{diz_time, 0}};
    if (a.date != platform::dos_date(s) || a.time != platform::dos_time(s) || date != a.date ||
        time != a.time)
      fault("the added description does not carry the file's date");
  }
  if (end_part(old_file, before) != end_part(new_file, after))
    fault("the end records or the archive comment changed beyond offsets and counts");

  // libzip, on its own, where it read the old archive as the reader did:
  // the same members in the same order with the same names as before (as
  // libzip gives names: it reads some from their Unicode extra field and
  // blanks a NUL), the new description's bytes, and every other member's
  // data as it read it before.
  fuzz::libzip_view then, now;
  if (!libzip_agrees(then, old_file, before)) return;
  if (!now.open(new_file) || now.count() != after.members.size()) {
    // The new description's bytes may hold an end record of their own,
    // which libzip may take for the archive's.
    if (end_signatures(new_file) > end_signatures(old_file)) return;
    fault("libzip reads the rewritten archive otherwise than the reader");
  }
  const std::size_t k = *after.description;
  if (now.data(k, max_compared_data) != bytes(fresh))
    fault("libzip does not read the new description back");
  std::vector<std::string> names = then.names();
  if (!before.description) names.push_back(diz);
  if (now.names() != names) fault("libzip reads other members or names than before");
  for (std::size_t i = 0; i < before.members.size(); ++i) {
    if (i == k) continue;
    std::optional<bytes> was = then.data(i, max_compared_data);
    if (was && now.data(i, max_compared_data) != was)
      fault("libzip reads another member's data otherwise");
  }
}

struct add_case {
  const bytes& archive;
  identity id;  // the archive's before the add
  const std::optional<walked>& old;
  std::optional<bytes> old_description;  // as extracted, when it was
};

// After an add that was to change nothing.
void check_no_change(const add_case& c, int status) {
  if (status != 0) fault("the adder refuses the description the extractor took out");
  if (read_file(archive_name) != c.archive || identity_of(archive_name) != c.id)
    fault("putting back the extracted description changed the archive");
  if (entries() != std::set<std::string>{archive_name, diz})
    fault("putting back the extracted description left files behind");
}

void check_add(const add_case& c, std::string_view fresh, int status) {
  if (entries() != std::set<std::string>{archive_name, diz}) fault("the adder left files behind");
  std::optional<identity> diz_id = identity_of(diz);
  if (read_file(diz) != bytes(fresh) || !diz_id || diz_id->mtime.tv_sec != diz_time)
    fault("the adder changed the description file");
  std::optional<bytes> after = read_file(archive_name);
  std::optional<identity> id = identity_of(archive_name);
  if (!after || !id) fault("the archive is gone after the adder ran");

  // Unchanged when the member holds the new bytes and the file's date gives
  // its words again.
  bool same = false;
  if (c.old && c.old->description && c.old_description) {
    const zip::member& m = c.old->desc();
    same = *c.old_description == fresh &&
           expected_words(m, diz_time) == std::pair<std::uint16_t, std::uint16_t>{m.date, m.time};
  }
  if (status != 0 || same) {
    if (same && status != 0) fault("the adder refuses a description that equals the member");
    if (*after != c.archive || *id != c.id)
      fault(status != 0 ? "a failed add changed the archive"
                        : "an add that changed nothing rewrote the archive");
    return;
  }
  if (*id == c.id) fault("the adder left the archive as it was for a new description");
  if (!c.old) fault("the adder rewrote an archive that the reader refuses");
  if (id->mtime.tv_sec != archive_time || id->mtime.tv_nsec != 0)
    fault("the adder changed the archive's date");
  check_rewrite(c.archive, *c.old, *after, fresh);

  // The extractor takes the new description out again, with its date,
  // unless the run's archive test would take it for an archive.
  if (::unlink(diz) != 0) fault("cannot remove the description");
  if (platform::looks_like_archive(fresh)) {
    if (extract() == 0) fault("the extractor takes out a description that looks like an archive");
    if (entries() != std::set<std::string>{archive_name})
      fault("a refused extraction left files behind");
    return;
  }
  if (extract() != 0) fault("the extractor fails on what the adder wrote");
  diz_id = identity_of(diz);
  if (read_file(diz) != bytes(fresh) || !diz_id || diz_id->mtime.tv_sec != diz_time)
    fault("the extractor gives other bytes or another date than the adder wrote");
}

// The archive as it came, with every member of one name deleted: `pick`
// chooses the member whose name that is. A deletion that would leave
// nothing but descriptions and folders' entries is refused; any other, of an archive whose
// members' spans lie apart, succeeds unless stray end-record signatures, or
// bytes between the central directory and the end records, could make the
// shorter archive read otherwise (which its read-back refuses). After a deletion every byte before
// the central directory is the old one with the deleted members' spans cut out, every other central
// record is the old one apart from its offset, and what follows the central
// directory is the old one apart from counts, sizes and offsets.
void check_delete(const bytes& archive, const std::optional<walked>& old, std::size_t pick) {
  clear_directory();
  if (!write_file(archive_name, archive, archive_time)) fault("cannot write the archive");
  const std::optional<identity> id = identity_of(archive_name);
  if (!id) fault("cannot read the archive's identity");
  std::vector<std::string> names = {diz};
  if (old && !old->members.empty()) {
    names = {std::string(old->members[pick % old->members.size()].name())};
    if (old->members.size() > 1) {
      std::string other(old->members[(pick + 1) % old->members.size()].name());
      for (char& c : other)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      names.push_back(other);
    }
  }
  for (const std::string& name : names)
    if (name.find('\0') != std::string::npos || name == "-a" || name == "-z" || name == "-d")
      return;

  std::vector<const zip::member*> kept, gone;
  bool others = false;
  if (old)
    for (const zip::member& m : old->members) {
      const bool named = archiver::listed(m) &&
                         std::any_of(names.begin(), names.end(),
                                     [&](const std::string& n) { return same_name(m.name(), n); });
      (named ? gone : kept).push_back(&m);
      const std::string_view n = m.name();
      const bool folder =
          (!n.empty() && (n.back() == '/' || n.back() == '\\')) || (m.external & 0x10);
      if (!named && !folder && !same_name(n, "FILE_ID.DIZ")) others = true;
    }
  bool apart = true;
  if (old) {
    std::vector<const zip::member*> by_place;
    for (const zip::member& m : old->members) by_place.push_back(&m);
    std::sort(by_place.begin(), by_place.end(), [](const zip::member* a, const zip::member* b) {
      return a->local_pos < b->local_pos;
    });
    for (std::size_t i = 1; i < by_place.size(); ++i)
      if (by_place[i]->local_pos < by_place[i - 1]->span_end()) apart = false;
  }

  const int status = delete_members(names);
  if (entries() != std::set<std::string>{archive_name}) fault("a deletion left files behind");
  const std::optional<bytes> now = read_file(archive_name);
  const std::optional<identity> now_id = identity_of(archive_name);
  if (!now || !now_id) fault("the archive is gone after a deletion");
  if (status != 0 || gone.empty()) {
    if (*now != archive || *now_id != *id)
      fault(status != 0 ? "a failed deletion changed the archive"
                        : "a deletion of a name no member has rewrote the archive");
    if (!old && status == 0) fault("the adder deletes from an archive that the reader refuses");
    // Bytes between the central directory and the end records leave the
    // reader a second place to look for a shorter directory, which the
    // read-back may find.
    if (status != 0 && old && others && apart && end_signatures(archive) == 1 &&
        old->cd_end() == old->where.records_pos())
      fault("the adder refuses a deletion it can make");
    return;
  }
  if (!others) fault("a deletion left the archive with nothing but descriptions");
  if (now_id->mtime.tv_sec != archive_time || now_id->mtime.tv_nsec != 0)
    fault("a deletion changed the archive's date");

  const std::optional<walked> w = walk(*now);
  if (!w) fault("the reader refuses the archive a deletion wrote");
  const walked& after = *w;
  if (after.members.size() != kept.size() || after.where.base != old->where.base ||
      after.where.has_zip64 != old->where.has_zip64)
    fault("the reader places the parts of the archive a deletion wrote otherwise");
  bytes front(span(archive, 0, old->where.cd_pos));
  std::vector<const zip::member*> by_place = gone;
  std::sort(by_place.begin(), by_place.end(),
            [](const zip::member* a, const zip::member* b) { return a->local_pos > b->local_pos; });
  std::uint64_t central_gone = 0;
  for (const zip::member* g : by_place) {
    front.erase(g->local_pos, g->span_end() - g->local_pos);
    central_gone += g->central.size();
  }
  if (span(*now, 0, after.where.cd_pos) != front)
    fault("a deletion changed more than the deleted members' spans before the central directory");
  if (after.where.cd_size != old->where.cd_size - central_gone)
    fault("a deletion left central records other than the kept ones");
  for (std::size_t i = 0; i < kept.size(); ++i) {
    std::uint64_t moved = 0;
    for (const zip::member* g : gone)
      if (g->local_pos < kept[i]->local_pos) moved += g->span_end() - g->local_pos;
    if (after.members[i].local_pos != kept[i]->local_pos - moved)
      fault("a kept member's offset does not say where it now lies");
    check_other_member(archive, *kept[i], *now, after.members[i]);
  }
  if (end_part(archive, *old) != end_part(*now, after))
    fault("a deletion changed the end records or the comment beyond counts, sizes and offsets");

  // libzip, where it read the old archive as the reader did: the kept
  // members' names and data as before.
  fuzz::libzip_view then, later;
  if (!libzip_agrees(then, archive, *old)) return;
  if (!later.open(*now) || later.count() != kept.size()) {
    if (end_signatures(archive) > 1) return;
    fault("libzip reads the archive a deletion wrote otherwise than the reader");
  }
  std::vector<std::string> libzip_names = then.names(), kept_names;
  for (std::size_t i = 0, k = 0; i < old->members.size(); ++i) {
    if (k < kept.size() && kept[k] == &old->members[i]) {
      kept_names.push_back(libzip_names[i]);
      std::optional<bytes> was = then.data(i, max_compared_data);
      if (was && later.data(k, max_compared_data) != was)
        fault("libzip reads a kept member's data otherwise after a deletion");
      ++k;
    }
  }
  if (later.names() != kept_names) fault("libzip reads other names after a deletion");
}

// Where the reader finds the end records, or nothing when it refuses the
// archive before its members: all that the comment commands need.
std::optional<zip::layout> layout_of(std::string_view archive) {
  platform::unique_fd fd(::memfd_create("archive", MFD_CLOEXEC));
  if (!fd || !platform::write_all(fd.get(), archive.data(), archive.size()))
    fault("cannot put the archive in memory");
  try {
    return zip::reader(fd.get(), archive.size(), "archive").where();
  } catch (const archiver::failure&) {
    return std::nullopt;
  }
}

// The archive comment as stored: the bytes after the end record, as many as
// it says.
bytes stored_comment(std::string_view file, const zip::layout& l) {
  const std::uint64_t at = l.end_pos;
  const std::uint64_t len = zip::get16(ubytes(span(file, at, at + 22)) + zip::end::comment_len);
  return bytes(span(file, at + 22, at + 22 + len));
}

// The comment commands on the archive as the description's adds left it;
// `added` tells whether the last add succeeded.
void check_comments(std::string_view fresh, bool added) {
  const std::optional<bytes> archive = read_file(archive_name);
  const std::optional<identity> id = identity_of(archive_name);
  if (!archive || !id) fault("the archive is gone before the comment commands");
  const std::optional<zip::layout> old = layout_of(*archive);
  const std::set<std::string> before = entries();
  std::set<std::string> with_comment = before;
  with_comment.insert(comment_file);

  // Taken out.
  if (extract_comment() == 0) {
    if (!old) fault("a comment came out of an archive that the reader refuses");
    if (entries() != with_comment) fault("taking the comment out left other files");
    const std::optional<bytes> got = read_file(comment_file);
    if (!got || *got != stored_comment(*archive, *old))
      fault("the comment taken out is not the one stored");
    if (platform::looks_like_archive(*got))
      fault("the extractor takes out a comment that looks like an archive");
    if (::unlink(comment_file) != 0) fault("cannot remove the comment file");
  } else if (entries() != before) {
    fault("a failed extraction of the comment left files behind");
  }
  if (read_file(archive_name) != archive || identity_of(archive_name) != id)
    fault("taking the comment out changed the archive");

  // Set.
  if (!write_file(comment_file, fresh, diz_time)) fault("cannot write the comment file");
  const bool set = set_comment() == 0;
  const std::optional<bytes> now = read_file(archive_name);
  if (!now) fault("the archive is gone after the comment was set");
  if (entries() != with_comment) fault("setting the comment left other files");
  if (read_file(comment_file) != bytes(fresh)) fault("the adder changed the comment file");
  if (!set) {
    if (*now != *archive || identity_of(archive_name) != id)
      fault("a failed setting of the comment changed the archive");
  } else {
    if (!old) fault("the adder set the comment of an archive that the reader refuses");
    const std::optional<zip::layout> w = layout_of(*now);
    if (!w) fault("the reader refuses the archive whose comment was set");
    if (stored_comment(*now, *w) != bytes(fresh)) fault("the reader does not find the new comment");
    const std::uint64_t kept = old->end_pos + zip::end::comment_len;
    if (w->end_pos != old->end_pos || span(*archive, 0, kept) != span(*now, 0, kept))
      fault("setting the comment changed the archive before the comment");
  }

  // Both at once, each file holding what the archive now holds after the
  // two adds: nothing to change.
  if (!write_file(diz, fresh, diz_time)) fault("cannot write the description");
  with_comment.insert(diz);
  const std::optional<identity> was = identity_of(archive_name);
  const int both = add_both();
  if (added && set &&
      (both != 0 || read_file(archive_name) != now || identity_of(archive_name) != was))
    fault("putting back the description and the comment the archive holds changed it");
  if (both != 0 && read_file(archive_name) != now)
    fault("a failed combined add changed the archive");
  if (entries() != with_comment) fault("the combined add left other files");
}

// The member list of the archive as it came: the lines of the members the
// reader walks, in its order, or a refusal (and no file) where the reader
// refuses the archive or the list would look like an archive.
void check_listing(const bytes& archive, const std::optional<walked>& old) {
  clear_directory();
  if (!write_file(archive_name, archive, archive_time)) fault("cannot write the archive");
  const int status = list_members();
  const std::optional<bytes> now = read_file(archive_name);
  if (now != archive) fault("the member list changed the archive");
  bytes want;
  if (old)
    for (const zip::member& m : old->members) want += archiver::listing_line(m);
  if (status != 0) {
    if (entries() != std::set<std::string>{archive_name})
      fault("a refused member list left files behind");
    if (old && !platform::looks_like_archive(want))
      fault("the extractor refuses the member list of an archive the reader walks");
    return;
  }
  if (!old) fault("the extractor lists the members of an archive the reader refuses");
  if (read_file(list_file) != want)
    fault("the member list is not the line of every member the reader walks");
  for (const zip::member& m : old->members)
    if (archiver::listed(m) != !archiver::listing_line(m).empty())
      fault("a member is listed otherwise than the adder deletes it");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::keep_fault_channel();
  fuzz::make_work_dir(argc, argv, "archive");
  // The programs report each archive on standard output; a closed one would
  // make them fail, so it goes to /dev/null instead.
  int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0 || ::dup2(null, STDOUT_FILENO) < 0) fault("cannot silence standard output");
  ::close(null);
  // Summer time from the second Sunday in March to the first in November,
  // without depending on the machine's time zone files.
  if (::setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1) != 0) fault("cannot set the time zone");
  ::tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_work_dir();
  if (size == 0) return -1;
  std::size_t n = std::min<std::size_t>(data[0], size - 1);
  std::string_view fresh(reinterpret_cast<const char*>(data) + 1, n);
  const bytes archive(reinterpret_cast<const char*>(data) + 1 + n, size - 1 - n);

  clear_directory();
  if (!write_file(archive_name, archive, archive_time)) fault("cannot write the archive");
  const std::optional<identity> id = identity_of(archive_name);
  if (!id) fault("cannot read the archive's identity");
  const std::optional<walked> old = walk(archive);

  add_case c{archive, *id, old, std::nullopt};
  const int extracted = extract();
  check_extraction(archive, old, extracted);
  if (extracted == 0) {
    c.old_description = read_file(diz);
    check_no_change(c, add());
  }

  if (!write_file(diz, fresh, diz_time)) fault("cannot write the description");
  const int added = add();
  check_add(c, fresh, added);
  check_comments(fresh, added == 0);
  check_listing(archive, old);
  check_delete(archive, old, n);
  return 0;
}
