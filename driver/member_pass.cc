#include "driver/member_pass.h"

#include <string_view>

#include "clean/rewrite.h"
#include "driver/archiver.h"
#include "driver/printer.h"
#include "driver/private_file.h"
#include "driver/work_files.h"
#include "platform/archive_marks.h"
#include "platform/file_stamp.h"

namespace {

constexpr std::string_view list_opt = "-l";
constexpr std::string_view list_arg = members_name;

// The longest line of a list: the longest stored name ZIP can hold, after
// the CRC and the size.
constexpr std::size_t max_line = 65535 + 32;

}  // namespace

std::optional<member_scan> list_members(const std::string& archive, const member_rules& rules,
                                        member_listener* listener, bool say_why) {
  const std::string_view args[] = {list_opt, archive, list_arg};
  std::string why;
  if (!extract_to(args, members_name)) {
    why = "the extractor gave no list of its members";
  } else {
    member_scan scan;
    scan.holds.assign(rules.descriptions.size(), false);
    removal_choice choice(rules);
    const char* not_list = " is not a list of members";
    const auto read = [&](auto&& each) {
      return read_private_lines(
          members_name, max_line, "has a line longer than a member list may have",
          "ends without its last line end",
          [&](std::string_view line) {
            const auto m = parse_member_line(line);
            if (!m) {
              why = std::string(members_name) + not_list;
              return false;
            }
            each(*m);
            return true;
          },
          why);
    };
    const bool listed = read([&](const listed_member& m) {
      choice.note(m);
      for (std::size_t i = 0; i < rules.descriptions.size(); ++i)
        scan.holds[i] = scan.holds[i] || same_stored_name(m.name, rules.descriptions[i]);
      if (listener && !rules.is_description(m.name)) listener->member(m);
    });
    // A member kept under a name that an earlier line gave one to delete
    // takes the name back: the second reading finds it.
    if (listed &&
        (!choice.names_found() || read([&](const listed_member& m) { choice.recheck(m); }))) {
      scan.removed = choice.names();
      return scan;
    }
  }
  if (listener) listener->members_void();
  if (say_why) say_left_as_it_was(archive, "the files added to it", why);
  return std::nullopt;
}

other_description clean_other_description(const text_rules& rules, const std::string& archive,
                                          const std::string& name, piece_listener* listener) {
  other_description d{name, work_name_of(name), {}};
  const char* work = d.work_name.c_str();
  const std::string_view args[] = {extract_opt, archive, d.work_name};
  std::string text, why;
  platform::file_stamp stamp;
  if (!extract_to(args, work)) {
    why = "the extractor did not take it out";
  } else if (!platform::get_file_stamp(work, stamp, work_rule)) {
    why = d.work_name + " cannot be examined";
  } else if (read_private_file(work, work_file_max, "is longer than a description may be", text,
                               why)) {
    cleaned_text c = clean_text(text, rules, false, rules.untouched(), listener);
    d.outcome = c.outcome;
    if (!c.outcome.changed) return d;
    // Like the description, what goes back must pass the extractor's test
    // for a description; the work file is emptied rather than left holding
    // an archive that would stop the next run.
    if (platform::looks_like_archive(c.bytes)) {
      why = "cleaned, it would look like an archive";
      std::string unused;
      write_private_file(work, "the emptied description", "", unused);
    } else if (write_private_file(work, "the new description", c.bytes, why)) {
      if (platform::set_file_stamp(work, stamp, work_rule)) return d;
      why = "its date cannot be set again";
    }
    d.outcome.changed = false;
  }
  d.outcome.failed = true;
  say_left_as_it_was(archive, name, why);
  return d;
}
