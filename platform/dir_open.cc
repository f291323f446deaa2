/*
 * Walks a path from an O_PATH descriptor of the root or the current directory, with a queue of the
 * names still to visit. A directory becomes the next place to stand; a link that may be followed
 * puts its target's names at the front of the queue, so they pass the same checks. The text of the
 * way walked is kept beside it to name a refused link.
 */
#include "platform/dir_open.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>

namespace platform {
namespace {

// The names of a path, in order; empty ones and "." left out.
void push_names(std::deque<std::string>& names, const std::string& path) {
  // Gathered apart and then put in front in one go, which keeps their order: a target "x/y" met
  // with "b" still waiting leaves x, y, b. A ".." stays in as a name to open.
  std::deque<std::string> front;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string name = path.substr(at, slash - at);
    if (!name.empty() && name != ".") front.push_back(std::move(name));
    at = slash + 1;
  }
  names.insert(names.begin(), front.begin(), front.end());
}

opened_dir failed(int error) {
  opened_dir d;
  d.error = error;
  return d;
}

// As many links as the kernel follows in one path.
constexpr int max_links = 40;

}  // namespace

bool may_follow(const struct stat& link, const struct stat& parent, uid_t runner) {
  if (link.st_uid == 0 || link.st_uid == runner) return true;
  const bool trusted_owner = parent.st_uid == 0 || parent.st_uid == runner;
  return trusted_owner && (parent.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

opened_dir open_directory(const std::string& path) {
  const bool absolute = !path.empty() && path.front() == '/';
  unique_fd here(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!here) return failed(errno);
  std::string walked = absolute ? "/" : "";
  std::deque<std::string> names;
  push_names(names, path);
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.front());
    names.pop_front();
    // With O_PATH, O_NOFOLLOW opens a link itself instead of failing, so the status below is that
    // of the link.
    unique_fd next(::openat(here.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat st;
    if (!next || ::fstat(next.get(), &st) != 0) return failed(errno);
    if (S_ISLNK(st.st_mode)) {
      struct stat parent;
      if (::fstat(here.get(), &parent) != 0) return failed(errno);
      if (!may_follow(st, parent, ::geteuid())) {
        opened_dir d = failed(ELOOP);
        d.link = walked;
        d.link.append(name);
        d.link_owner = st.st_uid;
        return d;
      }
      // Counted over the whole walk, since links that lead to each other would refill the queue
      // forever.
      if (++links > max_links) return failed(ELOOP);
      // The link read is the one whose owner was checked: it is open.
      char target[PATH_MAX];
      ssize_t n = ::readlinkat(next.get(), "", target, sizeof target);
      if (n < 0) return failed(errno);
      // A full buffer may hold a target that was cut short, so it is not used.
      if (n == 0 || static_cast<std::size_t>(n) >= sizeof target) return failed(ENOENT);
      const std::string to(target, static_cast<std::size_t>(n));
      if (to.front() == '/') {
        here = unique_fd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!here) return failed(errno);
        walked.assign(1, '/');
      }
      // A relative target goes on from the directory that holds the link, which is still the
      // current one.
      push_names(names, to);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
    here = std::move(next);
    walked.append(name).push_back('/');
  }
  opened_dir d;
  // An O_PATH descriptor cannot be used to list entries, so the directory is opened again through
  // it for reading.
  d.fd = unique_fd(::openat(here.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d.fd) d.error = errno;
  return d;
}

}  // namespace platform
