/*
 * Gathers one archive's pieces in a pending list and moves them into a table of counts when the
 * archive ends. Pieces go through kept_piece first, and end_archive then builds the archive's
 * product mark and passes it with each pending piece to count. The serial number raised there lets
 * count tell a repeat within one archive from a new archive. The table makes room for itself when
 * full, and candidates reads it without changing it.
 */
#include "clean/recurring_texts.h"

#include <algorithm>
#include <functional>

#include "clean/ascii.h"

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_letter(char c) { return is_ascii_letter(static_cast<unsigned char>(c)); }

bool is_alnum(char c) { return is_ascii_alnum(static_cast<unsigned char>(c)); }

bool is_control(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would pass
  // for control bytes.
  const auto b = static_cast<unsigned char>(c);
  return b < 0x20 || b == 0x7f;
}

// The piece as the entry's text: without its line feed and the blanks around
// it. The tag test finds such a text wherever it stands in a piece, so the
// blanks need not be part of it.
std::string_view trimmed(std::string_view piece) {
  if (piece.ends_with('\n')) piece.remove_suffix(1);
  while (!piece.empty() && is_blank(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && is_blank(piece.back())) piece.remove_suffix(1);
  return piece;
}

std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(fold(static_cast<unsigned char>(c)));
  return out;
}

// The low bit is set so that no hash is 0, which stem_of returns for a name without letters.
std::uint64_t nonzero(std::size_t h) { return static_cast<std::uint64_t>(h) | 1; }

// The key of a text of a kind: letters without regard to case, as the tag
// test matches them.
std::uint64_t key_of(text_kind kind, std::string_view text) {
  const std::uint64_t h = std::hash<std::string>{}(folded(text));
  // Mixing in the kind counts a text found in both a description and a comment apart. The 1 is
  // added so that a kind of value 0 alters the hash too.
  return nonzero(h ^ ((static_cast<std::uint64_t>(kind) + 1) * 0x9E3779B97F4A7C15ull));
}

// The first run of letters of the archive's name, after any leading digits
// or marks, without its extension: "acd" for acd233.zip and ACD305.ZIP.
std::uint64_t stem_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A dot at the very front does not begin an extension, so ".abc" keeps its letters.
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  std::size_t start = 0;
  while (start < name.size() && !is_letter(name[start])) ++start;
  std::size_t end = start;
  while (end < name.size() && is_letter(name[end])) ++end;
  if (end == start) return 0;
  return nonzero(std::hash<std::string>{}(folded(name.substr(start, end - start))));
}

}  // namespace

recurring_texts::recurring_texts(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)) {
  table_.reserve(capacity_);
}

void recurring_texts::kept_piece(text_kind kind, std::string_view piece) {
  if (pieces_.size() == max_pieces_per_archive) return;
  const std::string_view text = trimmed(piece);
  // The blanks at the ends are gone by now, so a tab rejects the piece only when it stands inside
  // the text.
  if (std::any_of(text.begin(), text.end(), is_control)) return;
  if (static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_alnum)) < min_alnum)
    return;
  pieces_.push_back({key_of(kind, text), kind, std::string(text)});
}

void recurring_texts::end_archive(std::string_view path) {
  // Raised before counting, so the first archive is 1 and differs from an entry's initial
  // last_archive of 0.
  ++serial_;
  product mark;
  mark.stem = stem_of(path);
  std::vector<std::uint64_t> lines;
  for (const pending& p : pieces_) {
    if (p.kind == text_kind::description) lines.push_back(p.key);
  }
  // same_product walks two sketches in step, which needs them ascending and without duplicates.
  // Sorting first also makes the lines kept the smallest hashes.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  mark.size = static_cast<std::uint8_t>(std::min(lines.size(), sketch_size));
  std::copy_n(lines.begin(), mark.size, mark.sketch.begin());
  for (const pending& p : pieces_) count(p, mark, path);
  pieces_.clear();
}

// The text being counted is left out of both sides, or two descriptions holding little but the
// same advertisement would pass for one product. With 3 and 8 lines remaining, 2 in common suffice
// (4 > 3); with 4 and 8, 2 do not (4 > 4 fails). Two empty sketches never match.
bool recurring_texts::same_product(const product& a, const product& b, std::uint64_t leave_out) {
  if (a.stem != 0 && a.stem == b.stem) return true;
  std::size_t na = 0, nb = 0, common = 0;
  for (std::size_t i = 0; i < a.size; ++i) na += a.sketch[i] != leave_out;
  for (std::size_t i = 0; i < b.size; ++i) nb += b.sketch[i] != leave_out;
  for (std::size_t i = 0, j = 0; i < a.size && j < b.size;) {
    if (a.sketch[i] < b.sketch[j]) {
      ++i;
    } else if (b.sketch[j] < a.sketch[i]) {
      ++j;
    } else {
      common += a.sketch[i] != leave_out;
      ++i;
      ++j;
    }
  }
  const std::size_t fewer = std::min(na, nb);
  return 2 * common > fewer;
}

void recurring_texts::count(const pending& p, const product& mark, std::string_view path) {
  auto it = table_.find(p.key);
  if (it == table_.end()) {
    if (table_.size() >= capacity_) make_room();
    entry e;
    e.text = p.text;
    e.example = path;
    e.archives = 1;
    e.last_archive = serial_;
    e.first_seen = seen_++;
    e.kind = p.kind;
    e.products = 1;
    e.seen[0] = mark;
    table_.emplace(p.key, std::move(e));
    return;
  }
  entry& e = it->second;
  // Two texts under one key: the first keeps it.
  if (folded(e.text) != folded(p.text) || e.last_archive == serial_) return;
  ++e.archives;
  e.last_archive = serial_;
  // The array of products is full here, but the archive has already been counted above.
  if (e.products == max_products) return;
  for (std::size_t i = 0; i < e.products; ++i) {
    if (same_product(e.seen[i], mark, p.key)) return;
  }
  e.seen[e.products++] = mark;
}

void recurring_texts::make_room() {
  const std::size_t wanted = std::max<std::size_t>(capacity_ / 4, 1);
  std::size_t freed = 0;
  std::uint32_t most = 0;
  // The bound rises until a quarter of the capacity is free. If 16384 are wanted, and 10000
  // entries have one archive and 9000 have two, it stops at 2 with 19000 freed. It ends because a
  // full table holds at least as many entries as are wanted.
  while (freed < wanted) {
    ++most;
    freed += std::erase_if(table_, [most](const auto& kv) { return kv.second.archives <= most; });
  }
  // A text let go here and met again lost at most `most` archives.
  shortfall_ += most;
}

std::vector<recurring_texts::candidate> recurring_texts::candidates() const {
  std::vector<const entry*> chosen;
  for (const auto& [key, e] : table_) {
    const std::size_t needed =
        e.kind == text_kind::description ? products_for_descriptions : products_for_comments;
    if (e.products >= needed) chosen.push_back(&e);
  }
  std::sort(chosen.begin(), chosen.end(), [](const entry* a, const entry* b) {
    if (a->kind != b->kind) return a->kind < b->kind;
    if (a->archives != b->archives) return a->archives > b->archives;
    // first_seen is unique to each entry, so the result does not depend on the hash table's order.
    return a->first_seen < b->first_seen;
  });
  std::vector<candidate> out;
  for (const entry* e : chosen) out.push_back({e->kind, e->text, e->archives, e->example});
  return out;
}
