/*
 * Lists a directory's regular files that match a DOS pattern, one entry per call. The first call
 * puts the open directory and the pattern into the record and later calls go on from there, so the
 * same record must be passed throughout. Each match is opened without following links and its
 * details come from that descriptor, which stays held until another match replaces it or the
 * search ends.
 */
#include "platform/search.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "platform/dir_open.h"
#include "platform/file_stamp.h"

namespace platform {
namespace {

char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

bool field_match(std::string_view pat, std::string_view name) {
  std::size_t i = 0;
  for (; i < pat.size(); ++i) {
    char p = pat[i];
    // Whatever follows the star in the pattern is ignored: A*B matches AXC.
    if (p == '*') return true;
    if (p == '?') continue;
    if (i >= name.size() || upper(p) != upper(name[i])) return false;
  }
  return name.size() <= i;
}

struct fields {
  std::string_view name, ext;
};

fields split(std::string_view s) {
  std::size_t dot = s.rfind('.');
  // Without a dot the extension is empty, so the pattern * finds README but not A.TXT.
  if (dot == std::string_view::npos) return {s, {}};
  return {s.substr(0, dot), s.substr(dot + 1)};
}

void fill(ffblk& record, const char* name, const struct stat& st) {
  file_stamp stamp{st.st_mtim};
  record.ff_attrib = (st.st_mode & 0222) ? 0 : fa_rdonly;
  record.ff_ftime = dos_time(stamp);
  record.ff_fdate = dos_date(stamp);
  record.ff_fsize = static_cast<std::uint32_t>(st.st_size);
  record.ff_name = name;
}

}  // namespace

file_id id_of(const struct stat& st) { return {st.st_dev, st.st_ino, st.st_ctim}; }

bool dos_match(std::string_view pattern, std::string_view name) {
  fields p = split(pattern);
  fields n = split(name);
  return field_match(p.name, n.name) && field_match(p.ext, n.ext);
}

filespec_parts split_filespec(std::string_view spec) {
  std::size_t slash = spec.rfind('/');
  if (slash == std::string_view::npos) return {"", std::string(spec)};
  return {std::string(spec.substr(0, slash + 1)), std::string(spec.substr(slash + 1))};
}

int find_first_in(unique_fd dir, const std::string& dir_text, const std::string& pattern,
                  ffblk& record) {
  search_state& s = record.ff_reserved;
  s.pattern = pattern;
  s.yielded.clear();
  s.entry.reset();
  s.dir.reset();
  record.ff_dir = dir_text;
  struct stat st;
  if (!dir || ::fstat(dir.get(), &st) != 0 || pattern.empty()) return 1;
  record.ff_dir_id = id_of(st);
  DIR* d = ::fdopendir(dir.get());
  if (!d) return 1;
  // The DIR now owns the descriptor; keeping it here too would close it twice.
  static_cast<void>(dir.release());
  s.dir.reset(d);
  return find_next(record);
}

int find_first(const char* filespec, int /*attrib*/, ffblk& record) {
  filespec_parts parts = split_filespec(filespec);
  return find_first_in(open_directory(parts.dir).fd, parts.dir, parts.pattern, record);
}

int find_next(ffblk& record) {
  search_state& s = record.ff_reserved;
  if (!s.dir) return 1;
  int dfd = ::dirfd(s.dir.get());
  while (dirent* e = ::readdir(s.dir.get())) {
    const char* name = e->d_name;
    if (name[0] == '.') continue;
    // Some file systems report no type; the fstat below decides for those.
    if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN) continue;
    if (!dos_match(s.pattern, name)) continue;
    unique_fd entry(::openat(dfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!entry || ::fstat(entry.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!s.yielded.insert(name).second) continue;
    fill(record, name, st);
    record.ff_id = id_of(st);
    s.entry = std::move(entry);
    return 0;
  }
  // With the directory closed, further calls return 1 at once.
  s.entry.reset();
  s.dir.reset();
  return 1;
}

}  // namespace platform
