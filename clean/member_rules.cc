/*
 * Decides which members of an archive are to be removed, and checks the rules that say so. The
 * checking functions give back a fault as text, or nothing when the rule is good. A member list is
 * parsed into records, each record is tested against the rules by name or by CRC and size, and the
 * names that may go are gathered in a choice object. That object must see every member once
 * through note and then again through recheck before its names are final, since removal works by
 * name and several members can share one.
 */
#include "clean/member_rules.h"

#include <algorithm>

#include "clean/ascii.h"
#include "platform/search.h"
#include "protocol/archivers.h"

namespace {

constexpr std::string_view main_description = protocol::description_name;

// The adder's option words: a member of such a name cannot be given to it.
constexpr std::string_view option_words[] = {protocol::add_opt, protocol::comment_opt,
                                             protocol::delete_opt};

// The longest pattern: longer than any stored name a board writes.
constexpr std::size_t max_pattern = 255;

using protocol::same_name;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Counted from the end, the distance to the last separator is the length of the folder part with
// that separator: 5 for DOCS/A.TXT, which leaves A.TXT. Without a separator it is 0 and the whole
// name is given.
std::string_view last_part(std::string_view name) {
  const auto at = std::find_if(name.rbegin(), name.rend(), is_separator);
  return name.substr(static_cast<std::size_t>(name.rend() - at));
}

// The next part of a name, and the rest after its separator.
std::string_view take_part(std::string_view& name, bool (*sep)(char)) {
  // The name shrinks past the separator, so repeated calls walk through the parts: a/b gives a,
  // then b, then is empty. A name that ends in a separator runs out just as one without it does.
  const auto at = std::find_if(name.begin(), name.end(), sep);
  const std::string_view part = name.substr(0, static_cast<std::size_t>(at - name.begin()));
  name.remove_prefix(at == name.end() ? name.size() : part.size() + 1);
  return part;
}

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return is_ascii_control(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<listed_member> parse_member_line(std::string_view line) {
  const std::optional<protocol::member_line> m = protocol::parse_member_line(line);
  if (!m) return std::nullopt;
  return listed_member{m->crc, m->size, std::string(m->name)};
}

// It is all or nothing: one bad line, or a last line without its line feed, as in a list cut
// short, gives no list at all. An empty text is a good list of no members.
std::optional<std::vector<listed_member>> parse_member_list(std::string_view text) {
  std::vector<listed_member> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    auto m = parse_member_line(text.substr(0, lf));
    if (!m) return std::nullopt;
    text.remove_prefix(lf + 1);
    out.push_back(std::move(*m));
  }
  return out;
}

bool same_stored_name(std::string_view a, std::string_view b) { return same_name(a, b); }

bool file_pattern_matches(std::string_view pattern, std::string_view stored) {
  // A pattern without a folder is held against the last part only, so it applies to members in
  // every folder.
  if (pattern.find('/') == std::string_view::npos)
    return platform::dos_match(pattern, last_part(stored));
  for (;;) {
    const std::string_view p = take_part(pattern, [](char c) { return c == '/'; });
    const std::string_view n = take_part(stored, is_separator);
    if (!platform::dos_match(p, n)) return false;
    // Both must run out at the same part. The pattern a/b does not match a/b/c, because c is left
    // over when the pattern is used up.
    if (pattern.empty() || stored.empty()) return pattern.empty() && stored.empty();
  }
}

// Takes the CRC, one space and the size, and fills in those two fields of the entry. When a fault
// is returned the entry is not to be used, as the CRC may already have been stored before the size
// was refused.
std::optional<std::string> parse_content_text(std::string_view text, file_entry& entry) {
  const std::size_t sp = text.find(' ');
  if (sp == std::string_view::npos) return "strip-file-crc takes a CRC and a size";
  const std::string_view crc = text.substr(0, sp), size = text.substr(sp + 1);
  // Eight hexadecimal digits are the 32 bits of a CRC. A refused value is quoted only by its first
  // bytes, which keeps the message short.
  if (crc.size() > 8 || !protocol::whole_number(crc, entry.crc, 16))
    return "the CRC \"" + std::string(crc.substr(0, 16)) + "\" is not a CRC-32 in hexadecimal";
  if (size.size() > 20 || !protocol::whole_number(size, entry.size, 10))
    return "the size \"" + std::string(size.substr(0, 24)) + "\" is not a number of bytes";
  return std::nullopt;
}

std::optional<std::string> check_file_pattern(std::string_view pattern) {
  if (pattern.size() > max_pattern)
    return "a pattern of " + std::to_string(pattern.size()) + " bytes, longer than " +
           std::to_string(max_pattern);
  if (has_control(pattern)) return "a control character in the pattern";
  // Matching cuts a pattern at '/' alone but a stored name at either separator, so a backslash
  // here would stay inside a part.
  if (pattern.find('\\') != std::string_view::npos) return "a pattern parts its folders with '/'";
  for (std::string_view rest = pattern; !rest.empty();) {
    if (take_part(rest, [](char c) { return c == '/'; }).empty())
      return "an empty folder or name in the pattern";
  }
  // The loop does not see a trailing slash: after a/ the last part taken is a, and nothing is left
  // to look empty.
  if (pattern.ends_with('/')) return "an empty folder or name in the pattern";
  return std::nullopt;
}

// The name must not be empty, since its first byte is read. Folders are refused because a
// description is recognised by the last part of a stored name.
std::optional<std::string> check_description_name(std::string_view name,
                                                  std::span<const std::string_view> taken) {
  if (name.size() > 64) return "a description name longer than 64 bytes";
  for (char c : name) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7f || c == '/' || c == '\\' || c == '*' || c == '?')
      return "a description name is a plain file name, without folder, blank or wildcard";
  }
  if (name.front() == '.' || name.front() == '-')
    return "a description name does not begin with '.' or '-'";
  if (same_name(name, main_description)) return "FILE_ID.DIZ is always cleaned";
  for (std::string_view t : taken) {
    if (same_name(name, t)) return "the name of the run's work file " + std::string(t);
  }
  return std::nullopt;
}

// Only the last part counts, so a description is recognised in whatever folder it is stored.
bool member_rules::is_description(std::string_view stored) const {
  const std::string_view last = last_part(stored);
  if (same_name(last, main_description)) return true;
  return std::any_of(descriptions.begin(), descriptions.end(),
                     [&](const std::string& d) { return same_name(last, d); });
}

// Gives the first rule in order that hits the member, or null when it stays. Descriptions are
// protected before any rule is tried. A rule by content needs both the CRC and the size to agree.
// The pointer leads into the rules' own list and holds only while that list is unchanged.
const file_entry* member_rules::removing(const listed_member& m) const {
  if (is_description(m.name)) return nullptr;
  for (const file_entry& e : files) {
    const bool hit = e.kind == file_entry::by::name ? file_pattern_matches(e.pattern, m.name)
                                                    : e.crc == m.crc && e.size == m.size;
    if (hit) return &e;
  }
  return nullptr;
}

std::vector<std::string> member_rules::to_remove(const std::vector<listed_member>& members) const {
  removal_choice choice(*this);
  for (const listed_member& m : members) choice.note(m);
  // The second pass is for a member that stays and comes before one of the same name that goes:
  // note had no entry to clear when it met the first.
  if (choice.names_found()) {
    for (const listed_member& m : members) choice.recheck(m);
  }
  return choice.names();
}

// There are three answers: nothing for a description, which counts neither as going nor as
// staying, false for a member that stays, and true for one a rule removes. A member named like an
// option word stays whatever the rules say.
std::optional<bool> removal_choice::goes(const listed_member& m) const {
  if (rules_.is_description(m.name)) return std::nullopt;
  const bool named =
      std::find(std::begin(option_words), std::end(option_words), m.name) != std::end(option_words);
  return !named && rules_.removing(m) != nullptr;
}

void removal_choice::note(const listed_member& m) {
  const auto go = goes(m);
  if (!go) return;
  // Set before the early returns below, so that each staying member counts, even one whose name is
  // already noted.
  others_stay_ = others_stay_ || !*go;
  std::string key = protocol::folded_name(m.name);
  const auto at = index_.find(key);
  if (at != index_.end()) {
    // The adder deletes every member of the name: it goes only if all do.
    if (!*go) names_[at->second].goes = false;
    return;
  }
  if (!*go) return;
  if (names_.size() == max_names || bytes_ + m.name.size() > max_name_bytes) {
    others_stay_ = true;  // left for the next run, it stays in this one
    return;
  }
  bytes_ += m.name.size();
  // The index stores the place the name is about to take, so this must come before the push_back.
  index_.emplace(std::move(key), names_.size());
  names_.push_back({m.name});
}

// Call it only after note has seen the whole list. It can withdraw a name but not add one.
void removal_choice::recheck(const listed_member& m) {
  const auto go = goes(m);
  if (!go || *go) return;
  const auto at = index_.find(protocol::folded_name(m.name));
  if (at != index_.end()) names_[at->second].goes = false;
}

std::vector<std::string> removal_choice::names() const {
  std::vector<std::string> out;
  // When no member but descriptions would stay, nothing is removed at all.
  if (!others_stay_) return out;
  for (const name& n : names_) {
    if (n.goes) out.push_back(n.stored);
  }
  return out;
}
