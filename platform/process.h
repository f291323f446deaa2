#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// What a child gets beyond what it inherits: settings added to its
// environment ("NAME=VALUE", each in place of an inherited one of the same
// name), and descriptors that become its standard output and error (-1:
// the parent's own). Both are set in the child only; the parent's
// environment and descriptors stay as they are.
struct child_setup {
  std::span<const std::string> added_environment;
  int standard_output = -1;
  int standard_error = -1;
};

// Runs the program file with argv[0] its path and the words as the further
// arguments, never through a shell, and waits for it. The child inherits the
// environment, the standard handles and the current directory, but for what
// `setup` sets. Returns its exit status (128 + the signal when a signal ended
// it), or nothing when no program ran: the file is not an executable regular
// file, or it could not be started.
std::optional<int> run_program(const std::string& path, std::span<const std::string_view> words,
                               const child_setup& setup = {});

}  // namespace platform
