#pragma once

#include <optional>
#include <string>
#include <string_view>

// The host directory that stands for the current drive's root: the setting
// DIZSCRUB_DRIVE when it is set and not empty, otherwise the folder that ships
// with the program, <directory of dizscrub>/../libexec/dizscrub. Nothing when the
// setting is unset or empty and the program's own path cannot be read: no
// other folder may stand in, since a relative one would look the archivers
// up in the file area.
std::optional<std::string> drive_root();

// The same decision from the setting (null when unset) and the program's
// own path (nothing when it cannot be read).
std::optional<std::string> drive_root_from(const char* setting,
                                           const std::optional<std::string>& program);

// The host path of an MS-DOS path that begins at the drive's root, such as
// "\dos\pkzip.exe" under the given drive root.
std::string on_drive(const std::string& root, std::string_view dos_path);

// Why the host file at path cannot be run as an archiver, in a few words
// ("not found", "not a regular file", "not executable"); nothing when it is
// a regular file that this user may execute, following symbolic links as
// the run itself does.
std::optional<std::string> not_runnable(const std::string& path);
