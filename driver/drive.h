#pragma once

#include <string>
#include <string_view>

// The host directory that stands for the current drive's root: the setting
// SCRUB_DRIVE when it is set and not empty, otherwise the folder that ships
// with the program, <directory of scrub>/../libexec/scrub.
std::string drive_root();

// The host path of an MS-DOS path that begins at the drive's root, such as
// "\dos\pkzip.exe" under the given drive root.
std::string on_drive(const std::string& root, std::string_view dos_path);
