/*
 * Copies the attributes in an order that matters: ownership first, because changing it can clear
 * the set-ID bits, then the mode, and the times last.
 */
#include "platform/file_attributes.h"

#include <unistd.h>

#include <cerrno>

#include "platform/xattrs.h"

namespace platform {
namespace {

attribute_fault fault(attribute_fault::step at) { return {at, {}, errno}; }

}  // namespace

std::optional<attribute_fault> carry_attributes(int old_fd, const struct stat& old_st, int new_fd) {
  struct stat now;
  if (::fstat(new_fd, &now) != 0) return fault(attribute_fault::status);
  if (now.st_uid != old_st.st_uid || now.st_gid != old_st.st_gid) {
    // When owner and group cannot both be set, the group alone is tried. It is a fault only if
    // that fails too and the owner differs.
    if (::fchown(new_fd, old_st.st_uid, old_st.st_gid) != 0 &&
        ::fchown(new_fd, static_cast<uid_t>(-1), old_st.st_gid) != 0 && now.st_uid != old_st.st_uid)
      return attribute_fault{attribute_fault::owner, {}, 0};
    if (::fstat(new_fd, &now) != 0) return fault(attribute_fault::status);
  }
  mode_t mode = old_st.st_mode & 07777;
  if (now.st_uid != old_st.st_uid || now.st_gid != old_st.st_gid) mode &= ~(S_ISUID | S_ISGID);
  // Dropped before fchmod, since on a file with an access list the group bits would set the list's
  // mask instead.
  if (!drop_inherited_access_list(new_fd)) return fault(attribute_fault::access_list);
  if (::fchmod(new_fd, mode) != 0) return fault(attribute_fault::mode);
  if (auto why = carry_xattrs(old_fd, new_fd))
    return attribute_fault{attribute_fault::xattrs, *why, errno};
  const timespec times[2] = {old_st.st_atim, old_st.st_mtim};
  if (::futimens(new_fd, times) != 0) return fault(attribute_fault::times);
  return std::nullopt;
}

}  // namespace platform
