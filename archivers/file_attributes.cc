#include "file_attributes.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "failure.h"
#include "platform/xattrs.h"

namespace archiver {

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
  if (!platform::drop_inherited_access_list(new_fd))
    fail_errno("cannot remove the access list the new archive took from its directory");
  if (fchmod(new_fd, mode) != 0) fail_errno("cannot set the new file's mode");
  if (auto why = platform::carry_xattrs(old_fd, new_fd)) fail_errno(*why);
  const struct timespec times[2] = {old_st.st_atim, old_st.st_mtim};
  if (futimens(new_fd, times) != 0) fail_errno("cannot set the new file's times");
}

}  // namespace archiver
