#include "clean/tag_filter.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "clean/ascii.h"
#include "platform/lanes.h"

namespace {

// The strip words, then the keep words, as one list.
constexpr std::size_t word_count = strip_words.size() + keep_words.size();
constexpr std::array<std::string_view, word_count> words = [] {
  std::array<std::string_view, word_count> all{};
  std::copy(strip_words.begin(), strip_words.end(), all.begin());
  std::copy(keep_words.begin(), keep_words.end(), all.begin() + strip_words.size());
  return all;
}();

constexpr std::size_t shortest = [] {
  std::size_t n = words[0].size();
  for (std::string_view w : words) n = std::min(n, w.size());
  return n;
}();
static_assert(shortest > 0);

// Where a word stands, no other does: none is the beginning of another.
constexpr bool none_begins_another() {
  for (std::string_view a : words) {
    for (std::string_view b : words) {
      if (a != b && b.starts_with(a)) return false;
    }
  }
  return true;
}
static_assert(none_begins_another());

constexpr bool is_letter(char c) { return c >= 'A' && c <= 'Z'; }

// Whether word stands at p, which has room bytes.
bool word_at(const unsigned char* p, std::size_t room, std::string_view word) {
  if (word.size() > room) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (fold(p[k]) != static_cast<unsigned char>(word[k])) return false;
  }
  return true;
}

// The scan takes sixteen positions of the piece at a time, as the
// machine's vector registers hold them (the compiler falls back to plain
// words where there are none). At each position it compares the bytes found
// there, and the three after them, with the first four bytes of every word
// at once; a lane of "head" is set where some word's first four bytes (all
// of them, for a word of three) stand. Only there is a word compared whole.
using platform::bytes16;
using platform::lane_bits;
using platform::load16;
constexpr std::size_t head = 4;

// Lanes where byte c of a word stands, given the bytes at its offset in the
// word from each position and the same with bit 5 set.
template <char c>
bytes16 lanes_of(const bytes16& at, const bytes16& at_lower) {
  if constexpr (is_letter(c)) return (bytes16)(at_lower == static_cast<unsigned char>(c | 0x20));
  return (bytes16)(at == static_cast<unsigned char>(c));
}

// The bytes at offsets 0 to 3 from each of sixteen positions, as they are
// and with bit 5 set.
struct window {
  bytes16 at[head];
  bytes16 lower[head];
};

template <std::size_t w, std::size_t... k>
bytes16 head_lanes(const window& v, std::index_sequence<k...>) {
  return (lanes_of<words[w][k]>(v.at[k], v.lower[k]) & ...);
}

template <std::size_t... w>
bytes16 heads(const window& v, std::index_sequence<w...>) {
  return (head_lanes<w>(v, std::make_index_sequence<std::min(head, words[w].size())>{}) | ...);
}

template <std::size_t... k>
window window_at(const unsigned char* p, std::index_sequence<k...>) {
  constexpr unsigned char bit5 = 0x20;
  window v{{load16(p + k)...}, {}};
  ((v.lower[k] = v.at[k] | bit5), ...);
  return v;
}

// The sixteen positions from base on take bytes up to base + 18.
constexpr std::size_t last_base = sizeof(str80::bytes) - 16 - (head - 1);

}  // namespace

bool is_soiled(const str80& piece) {
  // The piece is read where it stands, folded only where it is compared.
  const auto* p = reinterpret_cast<const unsigned char*>(piece.bytes);
  const std::size_t len = std::min(piece.len, str80::max);
  if (len < shortest) return false;
  const std::size_t last = len - shortest;  // the last position a word may start at
  bool strip = false;
  for (std::size_t done = 0; done <= last;) {
    // The last group of positions may overlap the one before; the bytes
    // beyond the piece that a group reads belong to the buffer and are never
    // taken for part of a word.
    const std::size_t base = std::min(done, last_base);
    const bytes16 found = heads(window_at(p + base, std::make_index_sequence<head>{}),
                                std::make_index_sequence<word_count>{});
    for (unsigned lanes = lane_bits(found); lanes != 0; lanes &= lanes - 1) {
      const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(lanes));
      if (i < done || i > last) continue;
      // One word at most stands here.
      const unsigned char first = fold(p[i]);
      for (std::size_t w = 0; w < word_count; ++w) {
        if (first != static_cast<unsigned char>(words[w][0])) continue;
        if (!word_at(p + i, len - i, words[w])) continue;
        if (w >= strip_words.size()) return false;  // a keep word keeps the piece
        strip = true;
        break;
      }
    }
    done = base + 16;
  }
  return strip;
}
