// Packs a file with each of the early archivers' methods into one archive,
// for bench/legacy_methods.sh:
//
//   legacy_pack TEXT ARCHIVE
//
// writes the members SHRUNK.TXT (method 1), REDUCE1.TXT to REDUCE4.TXT
// (methods 2 to 5), and IMPLODE.TXT, IMPLODE2.TXT, IMPLODE4.TXT and
// IMPLODE6.TXT (method 6 with flags 0, 2, 4 and 6: a 4 KiB window or 8 KiB
// with bit 1, two trees or three with bit 2), all holding TEXT. The tests' encoders
// do the packing; the matches come from a plain greedy search and the
// trees and follower sets from the text's own counts, so the streams look
// like what the old archivers wrote without being as small.

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <queue>
#include <string>
#include <vector>

#include "tests/support/legacy_encoders.h"

namespace {

using namespace test_support::legacy;

// Greedy matches of min..max bytes within `window`, from a hash of the
// next three bytes.
std::vector<token> tokens_of(const std::string& s, unsigned window, unsigned min, unsigned max,
                             bool (*allowed)(unsigned len, unsigned dist)) {
  // The search is greedy: at each position the longest allowed match found is taken at once, or
  // one literal where it is shorter than `min`. Candidates come from chains of earlier positions
  // with the same hash: head holds the newest, prev leads to the next older one, and -1 ends a
  // chain.
  std::vector<token> out;
  std::vector<int> head(1 << 16, -1), prev(s.size(), -1);
  // The third byte enters by XOR alone, so two positions of equal hash that agree in two bytes
  // agree in the third as well. A match found here therefore has at least three bytes, even when
  // `min` is 2.
  auto hash = [&](std::size_t i) {
    return (static_cast<unsigned char>(s[i]) * 2654435761u ^
            static_cast<unsigned char>(s[i + 1]) * 40503u ^ static_cast<unsigned char>(s[i + 2])) &
           0xffff;
  };
  auto insert = [&](std::size_t i) {
    // The hash reads three bytes, so the last two positions of the text are never entered.
    if (i + 2 >= s.size()) return;
    const unsigned h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int>(i);
  };
  for (std::size_t i = 0; i < s.size();) {
    unsigned best = 0, best_dist = 0;
    if (i + 2 < s.size()) {
      int c = head[hash(i)];
      // Positions on a chain only grow older, so the first one beyond the window ends the search.
      // The limit of 64 candidates bounds the time spent on repetitive text.
      for (int chain = 0; c >= 0 && chain < 64 && i - static_cast<std::size_t>(c) <= window;
           ++chain, c = prev[static_cast<std::size_t>(c)]) {
        // The bytes are compared from the start because different triples can share a hash. The
        // match may run past `i` into its own output: in a run of one byte it has distance 1 and
        // goes on to `max`.
        unsigned n = 0;
        while (n < max && i + n < s.size() && s[static_cast<std::size_t>(c) + n] == s[i + n]) ++n;
        const unsigned d = static_cast<unsigned>(i - static_cast<std::size_t>(c));
        // Only a longer match replaces the best one, so among equal lengths the nearest wins.
        if (n > best && allowed(n, d)) best = n, best_dist = d;
      }
    }
    if (best >= min) {
      out.push_back(copy(best, best_dist));
      // Positions inside the match are entered too, so that later matches can start there.
      for (unsigned k = 0; k < best; ++k) insert(i + k);
      i += best;
    } else {
      out.push_back(lit(static_cast<unsigned char>(s[i])));
      insert(i++);
    }
  }
  return out;
}

// Code lengths of at most 16 bits for every value, from its count.
std::vector<unsigned> code_lengths(std::vector<std::uint64_t> counts) {
  for (;;) {
    using node = std::pair<std::uint64_t, int>;
    // The lightest node comes out first, and on equal weights the one with the lower number, so
    // the same counts give the same lengths.
    std::priority_queue<node, std::vector<node>, std::greater<node>> q;
    // Values are the leaves, numbered from 0, and joined nodes follow them. With n values there
    // are 2n - 1 nodes, and the root keeps -1.
    std::vector<int> parent(2 * counts.size(), -1);
    // The added 1 gives a value that doesn't occur a weight, and so a code, as well.
    for (std::size_t v = 0; v < counts.size(); ++v) q.push({counts[v] + 1, static_cast<int>(v)});
    int next = static_cast<int>(counts.size());
    while (q.size() > 1) {
      auto [wa, a] = q.top();
      q.pop();
      auto [wb, b] = q.top();
      q.pop();
      parent[static_cast<std::size_t>(a)] = parent[static_cast<std::size_t>(b)] = next;
      q.push({wa + wb, next++});
    }
    std::vector<unsigned> lengths(counts.size());
    unsigned longest = 0;
    for (std::size_t v = 0; v < counts.size(); ++v) {
      unsigned n = 0;
      // A code is as long as the number of steps from its leaf to the root.
      for (int p = parent[v]; p >= 0; p = parent[static_cast<std::size_t>(p)]) ++n;
      lengths[v] = n;
      longest = std::max(longest, n);
    }
    if (longest <= 16) return lengths;
    // Halving evens out the weights and so flattens the tree. At worst all counts reach 0 and the
    // weights are equal, which gives 8 bits for 256 values, so the loop ends.
    for (auto& c : counts) c /= 2;
  }
}

std::string imploded(const std::string& s, std::uint16_t flags) {
  const bool big = flags & 2, literal_tree = flags & 4;
  // `low` is the number of distance bits kept outside the tree. The greatest distance less 1, 8191
  // or 4095, shifted by 7 or 6 gives 63, the last of the 64 distance codes.
  const unsigned min = literal_tree ? 3 : 2, low = big ? 7 : 6;
  const std::vector<token> t =
      tokens_of(s, big ? 8192 : 4096, min, min + 63 + 255, [](unsigned, unsigned) { return true; });
  std::vector<std::uint64_t> lit(256), len(64), dist(64);
  for (const token& k : t) {
    if (k.literal >= 0) {
      ++lit[static_cast<unsigned>(k.literal)];
    } else {
      // Code 63 stands for all longer lengths, with the rest in an extra byte of up to 255. With
      // `min` 3, a match of 70 bytes counts under 63 and leaves 4.
      ++len[std::min(k.len - min, 63u)];
      ++dist[(k.dist - 1) >> low];
    }
  }
  implode_trees trees{sf_tree(code_lengths(lit)), sf_tree(code_lengths(len)),
                      sf_tree(code_lengths(dist))};
  return implode(t, flags, min, trees);
}

std::string reduced(const std::string& s, unsigned factor) {
  // The length shares a byte with the high bits of the distance, so a higher factor widens the
  // window and shortens this field: factor 1 gives 127 and 512 bytes, factor 4 gives 15 and 4096.
  const unsigned len_max = (1u << (8 - factor)) - 1;
  // A match of three bytes at a distance up to 256 would make that shared byte 0, which in this
  // format marks a literal 144 instead, so the predicate refuses exactly those.
  const std::vector<token> t =
      tokens_of(s, 256u << factor, 3, len_max + 255 + 3,
                [](unsigned len, unsigned dist) { return len > 3 || dist > 256; });
  // Each byte's followers: the 32 that come after it most often.
  std::vector<std::vector<std::uint64_t>> after(256, std::vector<std::uint64_t>(256));
  for (std::size_t i = 1; i < s.size(); ++i)
    ++after[static_cast<unsigned char>(s[i - 1])][static_cast<unsigned char>(s[i])];
  follower_sets sets;
  for (unsigned j = 0; j < 256; ++j) {
    std::vector<unsigned> order(256);
    for (unsigned c = 0; c < 256; ++c) order[c] = c;
    // The stable sort leaves followers with equal counts in byte order, so the sets depend on the
    // text alone.
    std::stable_sort(order.begin(), order.end(),
                     [&](unsigned a, unsigned b) { return after[j][a] > after[j][b]; });
    std::string set;
    for (unsigned k = 0; k < 32 && after[j][order[k]] > 0; ++k) set += static_cast<char>(order[k]);
    if (!set.empty()) sets[static_cast<unsigned char>(j)] = set;
  }
  return reduce(t, factor, sets);
}

// The low byte goes first, and what doesn't fit in `n` bytes is dropped: le(10, 2) gives 0Ah 00h.
std::string le(std::uint64_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += static_cast<char>(v >> (8 * i));
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: legacy_pack TEXT ARCHIVE\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  // A file that can't be opened reads as empty too, and ends here.
  if (text.empty()) return 1;
  struct entry {
    const char* name;
    std::uint16_t method, flags;
    std::string packed;
  };
  std::vector<entry> entries = {{"SHRUNK.TXT", 1, 0, shrink(text, {}).bytes}};
  for (unsigned f = 1; f <= 4; ++f)
    entries.push_back({f == 1   ? "REDUCE1.TXT"
                       : f == 2 ? "REDUCE2.TXT"
                       : f == 3 ? "REDUCE3.TXT"
                                : "REDUCE4.TXT",
                       static_cast<std::uint16_t>(1 + f), 0, reduced(text, f)});
  entries.push_back({"IMPLODE.TXT", 6, 0, imploded(text, 0)});
  entries.push_back({"IMPLODE2.TXT", 6, 2, imploded(text, 2)});
  entries.push_back({"IMPLODE4.TXT", 6, 4, imploded(text, 4)});
  entries.push_back({"IMPLODE6.TXT", 6, 6, imploded(text, 6)});

  const std::uint32_t crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
  std::string out, central;
  for (const entry& e : entries) {
    const std::string name = e.name;
    // These 26 bytes, from the version needed to the length of the extra field, are the same in
    // the local header and in the central record, so they are built once.
    const std::string fields = le(10, 2) + le(e.flags, 2) + le(e.method, 2) + le(0, 2) +
                               le(0x1e6e, 2) + le(crc, 4) + le(e.packed.size(), 4) +
                               le(text.size(), 4) + le(name.size(), 2) + le(0, 2);
    // The central record must be made before the local header is appended, while out.size() is
    // still the offset at which this member begins.
    central +=
        le(0x02014b50, 4) + le(10, 2) + fields + le(0, 6) + le(0, 4) + le(out.size(), 4) + name;
    out += le(0x04034b50, 4) + fields + name + e.packed;
    std::fprintf(stderr, "%-13s method %u flags %u: %zu bytes\n", e.name, e.method, e.flags,
                 e.packed.size());
  }
  // Taken before the central directory is appended, as the end record needs the directory's start.
  const std::size_t cd = out.size();
  out += central + le(0x06054b50, 4) + le(0, 4) + le(entries.size(), 2) + le(entries.size(), 2) +
         le(central.size(), 4) + le(cd, 4) + le(0, 2);
  std::ofstream(argv[2], std::ios::binary) << out;
  return 0;
}
