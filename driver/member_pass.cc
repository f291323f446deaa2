/*
 * Turns an archive's member list into what a pass needs from it, and cleans one further
 * description at a time. The extractor leaves the list in a work file; read_member_list goes
 * through it line by line, feeding the removal choice, the presence flags and the listener in one
 * reading, and reads it again only when names to delete were found. run_pass then calls
 * clean_other_description for the descriptions flagged present, or for every one when no list
 * came.
 */
#include "driver/member_pass.h"

#include <string_view>

#include "clean/rewrite.h"
#include "driver/archiver.h"
#include "driver/printer.h"
#include "driver/private_file.h"
#include "driver/work_files.h"
#include "driver/work_text.h"
#include "platform/archive_marks.h"
#include "platform/file_stamp.h"

namespace {

constexpr std::size_t max_line = protocol::max_member_line;

}  // namespace

std::vector<std::string> list_out_args(const std::string& archive) {
  return {std::string(list_opt), archive, members_name};
}

std::optional<member_scan> list_members(archive_calls& calls, const member_rules& rules,
                                        member_listener* listener, bool say_why) {
  const bool listed = calls.extract(list_out_args(calls.archive()), members_name);
  return read_member_list(listed, calls.archive(), rules, listener, say_why);
}

std::optional<member_scan> read_member_list(bool listed_out, const std::string& archive,
                                            const member_rules& rules, member_listener* listener,
                                            bool say_why) {
  std::string why;
  if (!listed_out) {
    why = "the extractor gave no list of its members";
  } else {
    member_scan scan;
    // One flag for each entry, in the word file's order: with two entries and only the second in
    // the archive, holds ends as {false, true} and run_pass skips the first.
    scan.holds.assign(rules.descriptions.size(), false);
    removal_choice choice(rules);
    const char* not_list = " is not a list of members";
    // Shared by both readings, so that the second parses and checks the lines just as the first
    // did.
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
      // The listener is told in the first reading only, or it would hear of a member twice.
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
  // Reached without a list and after a failure in either reading, so the listener may have heard
  // of members already or of none.
  if (listener) listener->members_void();
  if (say_why) say_left_as_they_were(archive, "the files added to it", why);
  return std::nullopt;
}

other_description clean_other_description(const text_rules& rules, archive_calls& calls,
                                          const std::string& name, piece_listener* listener,
                                          bool say_why) {
  other_description d{name, work_name_of(name), {}};
  // Points into d.work_name, which therefore has to stay unchanged until clean_work_text is done.
  const char* work = d.work_name.c_str();
  const bool out = calls.extract({std::string(extract_opt), calls.archive(), d.work_name}, work);
  const work_text w{work,
                    name,
                    work_file_max,
                    "is longer than a description may be",
                    "the new description",
                    false,
                    rules.untouched(),
                    true};
  d.outcome = clean_work_text(w, out, rules, calls.archive(), listener, say_why);
  return d;
}
