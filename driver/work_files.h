#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clean/member_rules.h"
#include "platform/archive_marks.h"

// The list of an archive's members that the extractor writes (its -l), in
// a run whose word file removes members, beside the other work files.
inline constexpr const char members_name[] = "members.$$$";

// The work files are the description and the scratch file that stand in the
// current directory under their fixed names (clean/rewrite.h), and in a run
// that cleans archive comments the comment file too (clean/rewrite.h). Every pass
// writes them, so they are never archives to be cleaned themselves, and the
// run must not start while either of them holds something it would destroy
// or is not the runner's own.

// The work file of another description: its name in lower case.
std::string work_name_of(std::string_view description);

// The work names of a run: the description and the scratch file, the
// comment file where the run cleans archive comments, and where the word
// file names members or other descriptions, the member list and each other
// description's work file.
class work_files {
 public:
  explicit work_files(bool comments, const member_rules& members = {});
  work_files(const work_files&) = delete;
  work_files& operator=(const work_files&) = delete;
  std::span<const char* const> names() const { return names_; }

 private:
  std::vector<std::string> others_;
  std::vector<const char*> names_;
};

// True when path is one of the work files: the same file as one that stands
// under a work name in the current directory, whatever name it is found by
// ("./temp.$$$", a path through another directory, another case on a file
// system that ignores case, a second hard link).
bool is_work_file(const std::string& path, const work_files& work);

// The archive test the archivers share (platform/archive_marks.h).
using platform::archive_head;
using platform::archive_tail;
using platform::looks_like_archive;

// The name of the first work file in the current directory that holds an
// archive, or null when neither does.
const char* work_file_holding_archive(const work_files& work);

// What keeps the first work file in the current directory from being used:
// it is a symbolic link or anything but a regular file, has a second name (a
// hard link), or belongs to another user than the one the run is for. Said
// as the end of a sentence that begins with the file's name ("is a symbolic
// link"). Nothing when each is absent or a private file of the runner.
struct work_file_fault {
  const char* name;
  std::string why;
};
std::optional<work_file_fault> work_file_breaking_rule(const work_files& work);
