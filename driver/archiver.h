#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// One argument of an archiver run: its text in the command tail, where the
// fixed texts carry the blanks that MS-DOS programs take as separators, and
// the word that the program receives. An archive name is both, as found.
struct archiver_arg {
  std::string_view text;
  std::string_view word;
};

inline constexpr const char extractor[] = "\\dos\\pkunzip.exe";
inline constexpr const char adder[] = "\\dos\\pkzip.exe";
inline constexpr archiver_arg extract_opt{" -o ", "-o"};
inline constexpr archiver_arg add_opt{" -a ", "-a"};
inline constexpr archiver_arg diz_arg{" file_id.diz", "file_id.diz"};

// Runs the program at the MS-DOS path on the current drive with the
// arguments and waits for it. Returns its exit status, or nothing when
// nothing ran: the program is not there, or the command tail would be too
// long for MS-DOS.
std::optional<int> run_archiver(std::string_view program, std::span<const archiver_arg> args);
