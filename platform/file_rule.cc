/*
 * Gives the first way in which a file's status breaks the rule, worded to follow the file's name,
 * or nothing when it passes.
 */
#include "platform/file_rule.h"

#include <unistd.h>

namespace platform {

std::optional<std::string> rule_breach(file_rule rule, const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return "is a symbolic link";
  if (S_ISDIR(st.st_mode)) return "is a directory";
  if (!S_ISREG(st.st_mode)) return "is not a regular file";
  if (rule == file_rule::regular) return std::nullopt;
  // Other rules than regular also ask for a single name and the effective user as owner.
  if (st.st_nlink != 1)
    return "has " + std::to_string(st.st_nlink) + " names (hard links), so it is not the run's own";
  if (st.st_uid != ::geteuid())
    return "belongs to uid " + std::to_string(st.st_uid) + ", not to the runner (uid " +
           std::to_string(::geteuid()) + ")";
  return std::nullopt;
}

}  // namespace platform
