#pragma once

// ZIP archives made by Info-ZIP's zip, as they arrive from other boards.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/shell.h"

namespace test_support {

struct zip_run {
  std::string command;  // the shell command that ran zip
  int status = -1;      // its exit status, -1 when it did not exit
};

// Makes the archive with zip from the members (name, bytes), all dated
// 1995-03-14 21:07:42 local time; options go before the archive name.
inline zip_run zip_members(const std::string& archive,
                           const std::vector<std::pair<std::string, std::string>>& members,
                           const std::string& options = "-q -X") {
  temp_dir src;
  std::string names;
  for (const auto& [name, bytes] : members) {
    write_file(src / name, bytes);
    names += " " + shell_quote(name);
  }
  zip_run r;
  r.command = "cd " + shell_quote(src.path()) + " && touch -d '1995-03-14 21:07:42' * && zip " +
              options + " " + shell_quote(std::filesystem::absolute(archive).string()) + names;
  r.status = run_shell(r.command);
  return r;
}

}  // namespace test_support
