#include "platform/file_rule.h"

#include <unistd.h>

namespace platform {

bool meets(file_rule rule, const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return false;
  if (rule == file_rule::regular) return true;
  return st.st_nlink == 1 && st.st_uid == ::geteuid();
}

}  // namespace platform
