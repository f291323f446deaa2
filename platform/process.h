#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Runs the program file with argv[0] its path and the words as the further
// arguments, never through a shell, and waits for it. The child inherits the
// environment, the standard handles and the current directory. Returns its
// exit status (128 + the signal when a signal ended it), or nothing when no
// program ran: the file is not an executable regular file, or it could not
// be started.
std::optional<int> run_program(const std::string& path, std::span<const std::string_view> words);

}  // namespace platform
