#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The longest command tail MS-DOS hands a program, not counting its count
// byte and the closing carriage return.
constexpr std::size_t max_tail = 126;

// The command tail for the arguments, as a program's segment prefix holds
// it: a count byte, a blank before each argument, a carriage return. The
// arguments end at the first empty one. Empty when the tail would be longer
// than max_tail characters.
std::optional<std::string> command_tail(std::span<const std::string_view> args);

// Runs the program file with argv[0] its path and the words as the further
// arguments, never through a shell, and waits for it. The child inherits the
// environment, the standard handles and the current directory. Returns its
// exit status (128 + the signal when a signal ended it), or nothing when no
// program ran: the file is not an executable regular file, or it could not
// be started.
std::optional<int> run_program(const std::string& path, std::span<const std::string_view> words);

}  // namespace platform
