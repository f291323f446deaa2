#pragma once

#include <optional>
#include <span>
#include <string_view>

inline constexpr const char extractor[] = "\\dos\\pkunzip.exe";
inline constexpr const char adder[] = "\\dos\\pkzip.exe";
inline constexpr std::string_view extract_opt = "-o";
inline constexpr std::string_view add_opt = "-a";
inline constexpr std::string_view delete_opt = "-d";
inline constexpr std::string_view diz_arg = "file_id.diz";

// The extractor's exit status for an archive it read that holds no member of
// the name asked for: an archive without a description, which is no failure.
// Every other status but 0 is one.
inline constexpr int no_such_member = 3;

// Runs the program at the MS-DOS path on the current drive with the
// arguments, which end at the first empty one, and waits for it. Every
// argument goes over as it is, whatever its length. Returns the program's
// exit status, or nothing when nothing ran: the drive root is unknown or
// the program is not there.
std::optional<int> run_archiver(std::string_view program, std::span<const std::string_view> args);

// Runs the extractor with the arguments; true when it succeeded and left a
// regular file under the name that was not there before it ran. `status`,
// when given, gets the extractor's exit status, or nothing when it did not
// run.
bool extract_to(std::span<const std::string_view> args, const char* name,
                std::optional<int>* status = nullptr);
