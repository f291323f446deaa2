#pragma once

// The archivers' command line: an option, the archive, the option's
// operands, and, where the program allows, further options each followed by
// its operands:
//
//   pkzip.exe -a ARCHIVE NAME... -z FILE -d NAME...
//
// A word that is one of the program's options starts the next option's
// operands; each option is given at most once. The usage and --help come
// from the same table of options.

#include <span>
#include <string_view>
#include <vector>

namespace archiver {

// One option of a program.
struct option {
  std::string_view word;      // "-a"
  std::string_view operands;  // its operands in the usage: "NAME", "FILE"
  bool many;                  // takes one or more operands, else exactly one
  std::string_view summary;   // the line --help gives after the form
};

// A program's options, and whether one run may take several of them.
struct command_line {
  std::span<const option> options;
  bool combined;
  // What --help says of the combined form, after the forms of the options.
  std::string_view combined_summary;
};

// What the command line asks for: the archive, and each option given with
// its operands, in the order given.
struct request {
  struct given {
    const option* opt;
    std::vector<const char*> operands;
  };
  const char* archive = nullptr;
  std::vector<given> options;

  // The operands of the option `word`, or null when it was not given.
  const std::vector<const char*>* operands_of(std::string_view word) const;
};

// The whole of an archiver's run: the command line parsed into a request,
// which `job` carries out, or --help or --version alone. A usage error exits
// with 2, a failure with one line on standard error and its status (1, or 3
// for a missing member), and output that cannot be written with 1.
int run_program(int argc, char** argv, const command_line& line, void (*job)(const request&));

}  // namespace archiver
