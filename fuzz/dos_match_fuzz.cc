// Compares dos_match with a recursive reference of the MS-DOS wildcard rules.
//
// The input is the pattern, a 0 byte, then the name; without a 0 byte it is
// a pattern matched against the empty name. Both stay short: the rules work
// field by field, and long strings only slow the search down.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fault.h"
#include "platform/search.h"

namespace {

constexpr std::size_t longest = 32;

char fold(char c) { return ('a' <= c && c <= 'z') ? static_cast<char>(c & ~0x20) : c; }

// One field of the pattern against one field of the name, a character at a
// time from the front.
bool field_ok(std::string_view pat, std::string_view name) {
  if (pat.empty()) return name.empty();
  char p = pat.front();
  if (p == '*') return true;
  if (p == '?') return field_ok(pat.substr(1), name.empty() ? name : name.substr(1));
  if (name.empty() || fold(p) != fold(name.front())) return false;
  return field_ok(pat.substr(1), name.substr(1));
}

// Splits at the last dot, searching from the back.
void fields_of(std::string_view s, std::string_view& base, std::string_view& ext) {
  for (std::size_t i = s.size(); i > 0; --i) {
    if (s[i - 1] == '.') {
      base = s.substr(0, i - 1);
      ext = s.substr(i);
      return;
    }
  }
  base = s;
  ext = {};
}

bool reference(std::string_view pattern, std::string_view name) {
  std::string_view pb, pe, nb, ne;
  fields_of(pattern, pb, pe);
  fields_of(name, nb, ne);
  return field_ok(pb, nb) && field_ok(pe, ne);
}

std::string swap_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if ('a' <= c && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if ('A' <= c && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

[[noreturn]] void fault(const char* what, std::string_view pattern, std::string_view name,
                        bool got) {
  ::dprintf(fuzz::fault_fd, "dos_match_fuzz: %s: pattern \"%.*s\" name \"%.*s\" gave %d\n", what,
            static_cast<int>(pattern.size()), pattern.data(), static_cast<int>(name.size()),
            name.data(), got);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t nul = input.find('\0');
  std::string_view pattern = input.substr(0, nul);
  std::string_view name =
      nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
  if (pattern.size() > longest || name.size() > longest) return -1;

  bool got = platform::dos_match(pattern, name);
  if (got != reference(pattern, name)) fault("differs from the reference", pattern, name, got);
  // Case never matters, on either side.
  if (platform::dos_match(swap_case(pattern), name) != got)
    fault("pattern's case changed the result", pattern, name, got);
  if (platform::dos_match(pattern, swap_case(name)) != got)
    fault("name's case changed the result", pattern, name, got);
  // A name with no wildcards in it matches itself.
  if (name.find_first_of("*?") == std::string_view::npos && !platform::dos_match(name, name))
    fault("name does not match itself", name, name, false);
  return 0;
}
