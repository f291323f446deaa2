#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>

namespace platform {

// What a file opened by name must be. Every such open refuses a symbolic
// link and anything but a regular file. A private file must also have one
// name only and belong to the effective user, and it is created with mode
// 0600: so no one else can have put it in place or linked it to a file of
// theirs, and no one else can read what it holds.
enum class file_rule { regular, private_file };

// Why the file, as lstat or fstat gave it, does not meet the rule, said as
// the end of a sentence that begins with the file's name ("is a symbolic
// link", "belongs to uid 65534, not to the runner (uid 0)"); nothing when
// it meets it. The one set of reasons for every file held to a rule.
std::optional<std::string> rule_breach(file_rule rule, const struct stat& st);

// Whether the file, as fstat gave it, meets the rule.
inline bool meets(file_rule rule, const struct stat& st) { return !rule_breach(rule, st); }

// The mode a file is created with under the rule, before the umask.
inline constexpr mode_t create_mode(file_rule rule) {
  return rule == file_rule::private_file ? 0600 : 0666;
}

}  // namespace platform
