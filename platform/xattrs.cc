/*
 * Copies extended attributes between two open files and strips the access list a new file got from
 * its directory. The strip has to come before the copy, or it would remove the list just carried
 * over. The first failure that counts ends the copy, with earlier attributes already set.
 */
#include "platform/xattrs.h"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace platform {

std::optional<std::string> carry_xattrs(int old_fd, int new_fd) {
  ssize_t len = ::flistxattr(old_fd, nullptr, 0);
  if (len < 0) {
    if (errno == ENOTSUP || errno == ENOSYS) return std::nullopt;
    return "cannot list the extended attributes";
  }
  std::vector<char> names(static_cast<std::size_t>(len));
  len = ::flistxattr(old_fd, names.data(), names.size());
  if (len < 0) return "cannot list the extended attributes";
  // The list may have shrunk since it was sized.
  names.resize(static_cast<std::size_t>(len));
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    // Names lie end to end, each closed by a NUL: after user.a at 0 the next starts at 7.
    at += std::strlen(name) + 1;
    ssize_t vlen = ::fgetxattr(old_fd, name, nullptr, 0);
    if (vlen < 0) return std::string("cannot read extended attribute ") + name;
    value.resize(static_cast<std::size_t>(vlen));
    vlen = ::fgetxattr(old_fd, name, value.data(), value.size());
    if (vlen < 0) return std::string("cannot read extended attribute ") + name;
    if (::fsetxattr(new_fd, name, value.data(), static_cast<std::size_t>(vlen), 0) != 0) {
      const bool must =
          std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "system.", 7) == 0;
      if (must || (errno != EPERM && errno != EACCES && errno != ENOTSUP))
        return std::string("cannot keep extended attribute ") + name;
    }
  }
  return std::nullopt;
}

bool drop_inherited_access_list(int new_fd) {
  return ::fremovexattr(new_fd, "system.posix_acl_access") == 0 || errno == ENODATA ||
         errno == ENOTSUP;
}

}  // namespace platform
