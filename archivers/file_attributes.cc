#include "file_attributes.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "failure.h"

namespace archiver {

namespace {

// The extended attributes of the old file, access lists among them, set on
// the new one. Those in the user and system name spaces must come over;
// security and trusted ones only where the runner may set them.
void carry_xattrs(int old_fd, int new_fd) {
  ssize_t len = flistxattr(old_fd, nullptr, 0);
  if (len < 0) {
    if (errno == ENOTSUP || errno == ENOSYS) return;
    fail_errno("cannot list the archive's extended attributes");
  }
  std::vector<char> names(static_cast<std::size_t>(len));
  len = flistxattr(old_fd, names.data(), names.size());
  if (len < 0) fail_errno("cannot list the archive's extended attributes");
  names.resize(static_cast<std::size_t>(len));
  std::vector<char> value;
  for (std::size_t at = 0; at < names.size();) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    ssize_t vlen = fgetxattr(old_fd, name, nullptr, 0);
    if (vlen < 0) fail_errno(std::string("cannot read extended attribute ") + name);
    value.resize(static_cast<std::size_t>(vlen));
    vlen = fgetxattr(old_fd, name, value.data(), value.size());
    if (vlen < 0) fail_errno(std::string("cannot read extended attribute ") + name);
    if (fsetxattr(new_fd, name, value.data(), static_cast<std::size_t>(vlen), 0) != 0) {
      bool must = std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "system.", 7) == 0;
      if (must || (errno != EPERM && errno != EACCES && errno != ENOTSUP))
        fail_errno(std::string("cannot keep extended attribute ") + name);
    }
  }
}

// A file made in a directory with a default access list gets that list as
// its own, which can let in a group the old archive kept out: it goes, and
// carry_xattrs gives an archive with a list of its own that one back, so
// the new archive has exactly the old one's list, or none.
void drop_inherited_access_list(int new_fd) {
  if (fremovexattr(new_fd, "system.posix_acl_access") != 0 && errno != ENODATA && errno != ENOTSUP)
    fail_errno("cannot remove the access list the new archive took from its directory");
}

}  // namespace

void carry_attributes(int old_fd, const struct stat& old_st, int new_fd) {
  struct stat now;
  if (fstat(new_fd, &now) != 0) fail_errno("cannot read the new file's status");
  // Owner and group where the runner may give them. Failing the owner, the
  // group, which may be what shares the archive among the board's keepers;
  // an archive that would keep neither is left as it was.
  if (now.st_uid != old_st.st_uid || now.st_gid != old_st.st_gid) {
    if (fchown(new_fd, old_st.st_uid, old_st.st_gid) != 0 &&
        fchown(new_fd, static_cast<uid_t>(-1), old_st.st_gid) != 0 && now.st_uid != old_st.st_uid)
      throw failure("cannot keep the archive's owner or its group, not changed");
  }
  // The set-user-ID and set-group-ID bits give whoever runs the file the
  // rights of its owner and group; under another owner or group they would
  // give other rights than the archive's owner gave.
  if (fstat(new_fd, &now) != 0) fail_errno("cannot read the new file's status");
  mode_t mode = old_st.st_mode & 07777;
  if (now.st_uid != old_st.st_uid || now.st_gid != old_st.st_gid) mode &= ~(S_ISUID | S_ISGID);
  drop_inherited_access_list(new_fd);
  if (fchmod(new_fd, mode) != 0) fail_errno("cannot set the new file's mode");
  carry_xattrs(old_fd, new_fd);
  const struct timespec times[2] = {old_st.st_atim, old_st.st_mtim};
  if (futimens(new_fd, times) != 0) fail_errno("cannot set the new file's times");
}

}  // namespace archiver
