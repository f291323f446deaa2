#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The files that boards and upload processors put into the archives that
// pass through them (a virus scan's report, a board's advertisement, a
// distribution network's marker), and the other descriptions that an
// archive may carry beside FILE_ID.DIZ (DESC.SDI, of an older convention).

// One member as the extractor lists it: its CRC-32, its size unpacked and
// its stored name.
struct listed_member {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::string name;

  bool operator==(const listed_member&) const = default;
};

// The members of the extractor's list: one line each, "CRC SIZE NAME", the
// CRC in hexadecimal, the size in decimal, the name to the line feed.
// Nothing when a line is not of that form, for then the list is not to be
// trusted with a deletion.
std::optional<std::vector<listed_member>> parse_member_list(std::string_view text);

// One line of that list, without its line feed; nothing when it is not of
// that form.
std::optional<listed_member> parse_member_line(std::string_view line);

// Whether two stored names are the same without regard to ASCII case, as
// the archivers compare them.
bool same_stored_name(std::string_view a, std::string_view b);

// MS-DOS wildcards ('*' and '?') against a stored name, without regard to
// case. A pattern without '/' is matched against the last part of the name,
// in whatever folder the member stands; one with '/' against the whole
// name, part by part. A '\' in a stored name parts it as '/' does.
bool file_pattern_matches(std::string_view pattern, std::string_view stored);

// One entry that removes members: by name (strip-file PATTERN) or by exact
// content (strip-file-crc CRC SIZE), with its line in the word file.
struct file_entry {
  enum class by { name, content };
  by kind = by::name;
  std::string pattern;
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::size_t line = 0;

  bool operator==(const file_entry&) const = default;
};

// The text of a strip-file-crc entry, "CRC SIZE": a CRC-32 of one to eight
// hexadecimal digits and a size in decimal bytes, one blank between. Fills
// the entry's CRC and size, or says what is wrong.
std::optional<std::string> parse_content_text(std::string_view text, file_entry& entry);

// What is wrong with a strip-file pattern, or nothing.
std::optional<std::string> check_file_pattern(std::string_view pattern);

// What is wrong with a description NAME, or nothing. A plain name (no
// folder, no wildcard) that is not FILE_ID.DIZ and, in lower case as its
// work file is named, not one of `taken` (the run's other work files).
std::optional<std::string> check_description_name(std::string_view name,
                                                  std::span<const std::string_view> taken);

// How many other description names a word file may give.
inline constexpr std::size_t max_descriptions = 4;

// The word file's member entries and other description names, read and
// checked before the first archive.
struct member_rules {
  std::vector<file_entry> files;
  std::vector<std::string> descriptions;  // as written; FILE_ID.DIZ is never among them

  // Whether a pass needs the archive's member list.
  bool lists_members() const { return !files.empty(); }

  // Whether the stored name's last part is FILE_ID.DIZ or one of the other
  // description names, without regard to case: such a member is never
  // removed.
  bool is_description(std::string_view stored) const;

  // The first entry that removes the member, or null.
  const file_entry* removing(const listed_member& m) const;

  // The stored names to delete from an archive of these members, each once,
  // in the list's order. A name is given only when every member of that
  // name (the adder deletes all of them, without regard to case) is one to
  // remove, and none at all when the archive would be left with nothing
  // but descriptions.
  std::vector<std::string> to_remove(const std::vector<listed_member>& members) const;
};

// The choice of member_rules::to_remove made over a list read as a stream,
// holding only the names to delete and never the whole list: every member
// goes once to `note`, and then, when `names_found` is not empty, once
// more to `recheck`, for a member kept under a name that an earlier line
// gave one to delete. At most `max_names` names, and `max_name_bytes` of
// them, are chosen in one run: the adder deletes no more at once, and the
// others wait for the next run.
class removal_choice {
 public:
  static constexpr std::size_t max_names = 65536;
  static constexpr std::size_t max_name_bytes = 8u << 20;

  explicit removal_choice(const member_rules& rules) : rules_(rules) {}
  void note(const listed_member& m);
  bool names_found() const { return !names_.empty(); }
  void recheck(const listed_member& m);
  // The names to delete, each once, in the list's order.
  std::vector<std::string> names() const;

 private:
  struct name {
    std::string stored;
    bool goes = true;
  };
  // Whether the member is one to remove; nothing for a description.
  std::optional<bool> goes(const listed_member& m) const;

  const member_rules& rules_;
  std::vector<name> names_;
  std::unordered_map<std::string, std::size_t> index_;  // by folded name
  std::size_t bytes_ = 0;
  bool others_stay_ = false;
};
