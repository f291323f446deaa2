/*
 * Builds the list of work names for a run and checks what stands under them in the current
 * directory. The constructor fixes the list once; the three checks then walk it in order, and the
 * two that report a name stop at the first hit.
 */
#include "driver/work_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

#include "clean/rewrite.h"
#include "platform/error_text.h"

namespace {

// Why the work file under the name may not be used, or nothing.
std::optional<std::string> breaks_rule(const char* name) {
  struct stat st;
  // lstat does not follow a symbolic link, so the link itself is judged, not its target.
  if (::lstat(name, &st) != 0) {
    if (errno == ENOENT) return std::nullopt;
    return "cannot be examined: " + platform::error_text(errno);
  }
  return platform::rule_breach(work_rule, st);
}

}  // namespace

std::string work_name_of(std::string_view description) {
  std::string name(description);
  for (char& c : name) {
    // Only ASCII letters change, whatever the locale: "README.1ST" gives "readme.1st", and bytes
    // above 127 stay.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

work_files::work_files(bool comments, const member_rules& members) {
  names_ = {diz_name, tmp_name};
  if (comments) names_.push_back(comment_name);
  if (members.lists_members() || !members.descriptions.empty()) names_.push_back(members_name);
  for (const std::string& d : members.descriptions) others_.push_back(work_name_of(d));
  // Needs its own loop after others_ is full: growing the vector moves its strings, which would
  // leave earlier c_str() pointers dangling.
  for (const std::string& o : others_) names_.push_back(o.c_str());
}

bool is_work_file(const std::string& path, const work_files& work) {
  struct stat found;
  if (::lstat(path.c_str(), &found) != 0) return false;
  for (const char* name : work.names()) {
    struct stat work;
    if (::lstat(name, &work) == 0 && work.st_dev == found.st_dev && work.st_ino == found.st_ino)
      return true;
  }
  return false;
}

const char* work_file_holding_archive(const work_files& work) {
  for (const char* name : work.names()) {
    auto ends = platform::read_file_ends(name, archive_head, archive_tail);
    // A name whose ends cannot be read is passed over.
    if (ends && looks_like_archive(*ends)) return name;
  }
  return nullptr;
}

std::optional<work_file_fault> work_file_breaking_rule(const work_files& work) {
  for (const char* name : work.names()) {
    if (auto why = breaks_rule(name)) return work_file_fault{name, *why};
  }
  return std::nullopt;
}
