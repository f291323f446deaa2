/*
 * Walks a directory tree depth first and hands each directory to a callback. walk_area visits the
 * top, opens it and starts the recursion; the walker lists the subdirectory names, opens and
 * checks each one, calls visit and descends. Two flags carry the result through the levels: a
 * directory skipped as refused or unreadable clears sound while the walk goes on, and a visit that
 * returns false sets ended, which stops it.
 */
#include "driver/area_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>
#include <vector>

#include "driver/printer.h"
#include "platform/dir_open.h"
#include "platform/error_text.h"

namespace {

using dir_key = std::pair<dev_t, ino_t>;

// The names in the directory that may stand for subdirectories (a directory,
// or a link that may lead to one), but for those beginning with '.', in
// byte order.
std::vector<std::string> subdirectory_names(int dirfd) {
  std::vector<std::string> names;
  // closedir closes the descriptor that fdopendir was given, so a duplicate goes in and the
  // caller's stays open. Duplicates share one read position, hence the rewind: an earlier reader
  // may have left it at the end.
  const int fd = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return names;
  }
  ::rewinddir(d);
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dirfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
    }
    if (type == DT_DIR || type == DT_LNK) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

struct walker {
  dev_t top_dev;
  std::set<dir_key> seen;
  const area_visit& visit;
  bool sound = true;
  bool ended = false;

  void below(const std::string& dir, int dirfd) {
    for (const std::string& name : subdirectory_names(dirfd)) {
      // Tested before each name, so that once a deeper level has ended the walk the levels above
      // it return too.
      if (ended) return;
      const std::string sub = dir + name + "/";
      platform::opened_dir s = platform::open_directory(sub);
      if (s.link_refused()) {
        print_error("the symbolic link " + printer::path(s.link) + " belongs to uid " +
                    std::to_string(s.link_owner) +
                    " and stands in a directory that others may write, so it is not followed: " +
                    printer::path(sub) + " is skipped");
        sound = false;
        continue;
      }
      if (!s.fd) {
        // A link to something other than a directory is no part of the tree.
        if (s.error == ENOTDIR) continue;
        print_error("cannot read the directory " + printer::path(sub) + ": " +
                    platform::error_text(s.error) + "; it is skipped");
        sound = false;
        continue;
      }
      struct stat st;
      if (::fstat(s.fd.get(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
      // The directory is recorded before its visit and descent, so a link in a/b that leads back
      // to a finds a's device and inode in the set, and the loop ends there.
      if (st.st_dev != top_dev || !seen.insert({st.st_dev, st.st_ino}).second) continue;
      // The search reads its own copy of the descriptor; the walk goes on
      // below with this one.
      platform::unique_fd for_search(::fcntl(s.fd.get(), F_DUPFD_CLOEXEC, 0));
      if (!for_search) {
        print_error("cannot read the directory " + printer::path(sub) + ": " +
                    platform::error_text(errno) + "; it is skipped");
        sound = false;
        continue;
      }
      if (!visit(sub, std::move(for_search))) {
        ended = true;
        return;
      }
      below(sub, s.fd.get());
    }
  }
};

}  // namespace

bool walk_area(const std::string& top, const area_visit& visit) {
  if (!visit(top, {})) return false;
  platform::opened_dir d = platform::open_directory(top);
  struct stat st;
  if (!d.fd || ::fstat(d.fd.get(), &st) != 0) return true;
  // The top goes into the set at the start, so a link below that leads back to it is passed over.
  walker w{st.st_dev, {{st.st_dev, st.st_ino}}, visit};
  w.below(top, d.fd.get());
  return w.sound && !w.ended;
}
