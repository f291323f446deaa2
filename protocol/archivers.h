#pragma once

// What dizscrub and its two archivers agree on across the process boundary:
// the programs' places on the drive, their option words and exit statuses,
// the line of a member list, the setting that holds the archivers to the
// archive the run found, and the bounds both sides enforce. Each side keeps
// its own code and includes this, so that neither can drift from the other.

#include <sys/types.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace protocol {

// The archivers, as MS-DOS paths from the drive's root.
inline constexpr std::string_view extractor_program = "\\dos\\pkunzip.exe";
inline constexpr std::string_view adder_program = "\\dos\\pkzip.exe";

// The extractor's options: a member out (-o ARCHIVE NAME), the comment out
// (-z ARCHIVE FILE), the member list out (-l ARCHIVE FILE). The adder's:
// members in (-a ARCHIVE NAME...), the comment in (-z ARCHIVE FILE), members
// deleted (-d ARCHIVE NAME...), several of them in one run.
inline constexpr std::string_view extract_opt = "-o";
inline constexpr std::string_view comment_opt = "-z";
inline constexpr std::string_view list_opt = "-l";
inline constexpr std::string_view add_opt = "-a";
inline constexpr std::string_view delete_opt = "-d";

// The exit statuses: success, a failure said in one line on standard error,
// a command line the program does not take, and an archive that was read
// and holds no member of the name asked for (an archive without a
// description, which is no failure).
inline constexpr int status_done = 0;
inline constexpr int status_failed = 1;
inline constexpr int status_usage = 2;
inline constexpr int status_no_such_member = 3;

// The description every archive of a file area carries, as boards store it.
inline constexpr std::string_view description_name = "FILE_ID.DIZ";

// The largest description either side takes out or puts in: far beyond any
// real one (ten lines of 45 characters), yet it keeps a member that inflates
// to gigabytes from filling the disk.
inline constexpr std::uint64_t max_description_size = 64 * 1024 * 1024;
// The longest archive comment and the longest stored name ZIP can hold.
inline constexpr std::size_t max_comment = 65535;
inline constexpr std::size_t max_stored_name = 65535;

// Stored names are compared without regard to ASCII case, as MS-DOS did:
// a to z as A to Z, every other byte as itself.
constexpr unsigned char fold_case(unsigned char c) {
  return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 0x20) : c;
}

// A stored name as that compare sees it, for looking names up by key: two
// names are the same name exactly when their keys are equal.
inline std::string folded_name(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(fold_case(static_cast<unsigned char>(c)));
  return key;
}

constexpr bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return fold_case(static_cast<unsigned char>(x)) ==
                  fold_case(static_cast<unsigned char>(y));
         });
}

// One line of the member list, "CRC SIZE NAME" and a line feed: the CRC-32
// as eight lower-case hexadecimal digits, the unpacked size in decimal, the
// stored name as it stands. A name that is empty or holds a control byte (a
// line feed would end its line early) has no line.
struct member_line {
  std::uint32_t crc = 0;
  std::uint64_t size = 0;
  std::string_view name;
};

// The longest line, without its line feed.
inline constexpr std::size_t max_member_line = 8 + 1 + 20 + 1 + max_stored_name;

constexpr bool listable_name(std::string_view name) {
  return !name.empty() && std::none_of(name.begin(), name.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b < 0x20 || b == 0x7f;
  });
}

// The line with its line feed; empty for a name that has none.
inline std::string format_member_line(const member_line& m) {
  if (!listable_name(m.name)) return {};
  char head[32];
  std::snprintf(head, sizeof head, "%08x %llu ", static_cast<unsigned>(m.crc),
                static_cast<unsigned long long>(m.size));
  std::string line = head;
  line.append(m.name);
  line += '\n';
  return line;
}

// The whole text as a number in the base, which fits the value.
template <typename T>
bool whole_number(std::string_view s, T& value, int base) {
  if (s.empty()) return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
  return ec == std::errc() && end == s.data() + s.size();
}

// A line without its line feed; nothing when it is not of that form, for
// then the list is not to be trusted with a deletion.
inline std::optional<member_line> parse_member_line(std::string_view line) {
  member_line m;
  const std::size_t sp1 = line.find(' ');
  const std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp1 != 8 || sp2 == std::string_view::npos || sp2 == sp1 + 1) return std::nullopt;
  if (!whole_number(line.substr(0, 8), m.crc, 16) ||
      !whole_number(line.substr(9, sp2 - 9), m.size, 10))
    return std::nullopt;
  m.name = line.substr(sp2 + 1);
  if (!listable_name(m.name)) return std::nullopt;
  return m;
}

// The held archive: the setting, in the environment of every archiver run
// of a pass,
//
//   DIZSCRUB_HELD=DIRDEV:DIRINO DEV:INO:CSEC.CNSEC ARCHIVE
//
// the device and inode of the directory the search read, the device, inode
// and change time of the archive it found, and the archive as the archivers
// are given it, in decimal and separated by single blanks. An archiver that
// opens another file or directory under those names, because someone
// renamed another over it meanwhile, refuses it.
inline constexpr char held_setting_name[] = "DIZSCRUB_HELD";

struct held_mark {
  std::uint64_t dir_dev = 0, dir_ino = 0;
  std::uint64_t dev = 0, ino = 0;
  std::int64_t ctime_sec = 0;
  long ctime_nsec = 0;
  std::string archive;

  bool operator==(const held_mark&) const = default;
};

inline std::string encode_held(const held_mark& m) {
  return std::to_string(m.dir_dev) + ":" + std::to_string(m.dir_ino) + " " + std::to_string(m.dev) +
         ":" + std::to_string(m.ino) + ":" + std::to_string(m.ctime_sec) + "." +
         std::to_string(m.ctime_nsec) + " " + m.archive;
}

namespace detail {
// A decimal number and the character after it.
template <typename T>
bool number_then(std::string_view& s, T& value, char then) {
  const std::size_t at = s.find(then);
  if (at == std::string_view::npos || !whole_number(s.substr(0, at), value, 10)) return false;
  s.remove_prefix(at + 1);
  return true;
}
}  // namespace detail

// Nothing when the value is not of that form (a negative or oversized
// number, a nanosecond count of a second or more, a blank missing).
inline std::optional<held_mark> decode_held(std::string_view s) {
  held_mark m;
  if (!detail::number_then(s, m.dir_dev, ':') || !detail::number_then(s, m.dir_ino, ' ') ||
      !detail::number_then(s, m.dev, ':') || !detail::number_then(s, m.ino, ':') ||
      !detail::number_then(s, m.ctime_sec, '.') || !detail::number_then(s, m.ctime_nsec, ' ') ||
      m.ctime_sec < 0 || m.ctime_nsec < 0 || m.ctime_nsec >= 1000000000 || s.empty())
    return std::nullopt;
  m.archive = std::string(s);
  return m;
}

}  // namespace protocol
