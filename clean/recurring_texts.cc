#include "clean/recurring_texts.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "clean/ascii.h"

namespace {

bool is_alnum(char c) { return is_ascii_alnum(static_cast<unsigned char>(c)); }

bool is_control(char c) { return is_ascii_control(static_cast<unsigned char>(c)); }

// The piece as the entry's text: without its line feed and the blanks around
// it. The tag test finds such a text wherever it stands in a piece, so the
// blanks need not be part of it.
std::string_view trimmed(std::string_view piece) {
  if (piece.ends_with('\n')) piece.remove_suffix(1);
  while (!piece.empty() && is_ascii_blank(piece.front())) piece.remove_prefix(1);
  while (!piece.empty() && is_ascii_blank(piece.back())) piece.remove_suffix(1);
  return piece;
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

// One signature for a set of keys, whatever their order.
std::uint64_t signature(std::vector<std::uint64_t>& keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::uint64_t h = 0x84222325CBF29CE4ull;
  for (std::uint64_t k : keys) h = (h ^ k) * 0x100000001B3ull;
  return nonzero(h);
}

std::size_t products_for(text_kind kind) {
  return kind == text_kind::description ? recurring_texts::products_for_descriptions
                                        : recurring_texts::products_for_comments;
}

}  // namespace

recurring_texts::recurring_texts(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)), parent_(1, 0) {
  table_.reserve(capacity_);
}

void recurring_texts::piece(text_kind kind, std::string_view piece, bool dropped) {
  if (pieces_.size() == max_pieces_per_archive) return;
  const std::string_view text = trimmed(piece);
  pending p;
  p.kind = kind;
  p.text = text;
  p.kept = !dropped;
  p.blank = text.empty();
  if (!p.blank) {
    const auto alnum = static_cast<std::size_t>(std::count_if(text.begin(), text.end(), is_alnum));
    p.frame = alnum == 0;
    p.countable = alnum >= min_alnum;
    p.key = key_of(kind, text);
    p.mark = find_board_mark(text);
    p.control = std::any_of(text.begin(), text.end(), is_control);
    p.common = only_common_words(text);
  }
  pieces_.push_back(std::move(p));
}

void recurring_texts::listed_file(std::uint32_t crc, std::uint64_t size, std::string_view name) {
  // An empty file carries nothing, whoever added it.
  if (size == 0 || files_.size() == max_pieces_per_archive) return;
  const std::uint64_t h = std::hash<std::uint64_t>{}(size ^ (std::uint64_t{crc} << 40 | crc));
  const std::uint64_t key = nonzero(h * 0xC2B2AE3D27D4EB4Full ^ 0x165667B19E3779F9ull);
  pending p;
  p.key = key;
  p.text = name;
  p.file = true;
  p.crc = crc;
  p.size = size;
  files_.push_back(std::move(p));
}

void recurring_texts::drop_files() { files_.clear(); }

std::uint32_t recurring_texts::root(std::uint32_t serial) const {
  while (parent_[serial] != serial) {
    parent_[serial] = parent_[parent_[serial]];  // halve the path for the next look
    serial = parent_[serial];
  }
  return serial;
}

void recurring_texts::join(std::uint32_t a, std::uint32_t b) const {
  const std::uint32_t ra = root(a), rb = root(b);
  if (ra != rb) parent_[std::max(ra, rb)] = std::min(ra, rb);
}

// The current archive as a source of the entry, unless an archive of the
// same source is already there. Sources joined since they were counted
// free their places.
void recurring_texts::add_source(entry& e) const {
  std::uint8_t kept = 0;
  for (std::uint8_t i = 0; i < e.source_count; ++i) {
    bool again = false;
    for (std::uint8_t j = 0; j < kept; ++j)
      again = again || root(e.sources[j]) == root(e.sources[i]);
    if (!again) e.sources[kept++] = e.sources[i];
  }
  e.source_count = kept;
  const std::uint32_t mine = root(serial_);
  for (std::uint8_t i = 0; i < kept; ++i) {
    if (root(e.sources[i]) == mine) return;
  }
  if (e.source_count < max_sources) e.sources[e.source_count++] = serial_;
}

bool recurring_texts::uploaded_by_a_user(const entry& e) const {
  for (std::uint8_t i = 0; i < e.source_count; ++i) {
    for (const auto& [uid, serial] : uploaders_) {
      if (root(serial) == root(e.sources[i])) return true;
    }
  }
  return false;
}

std::size_t recurring_texts::source_count(const entry& e) const {
  std::set<std::uint32_t> roots;
  for (std::uint8_t i = 0; i < e.source_count; ++i) roots.insert(root(e.sources[i]));
  return roots.size();
}

// The blocks (runs of pieces between blank ones) and the whole text of one
// kind in the current archive: which kept pieces each holds, and whether a
// board's mark stands in it.
void recurring_texts::set_contexts(text_kind kind) {
  // The pieces of one span as they are read, and the span they make.
  struct gathering {
    std::vector<std::size_t> pieces;
    std::vector<std::uint64_t> keys;
    board_mark mark = board_mark::none;

    void add(std::size_t i, const pending& p) {
      pieces.push_back(i);
      mark = stronger(mark, p.mark);
      if (p.kept && !p.frame) keys.push_back(p.key);
    }
    span close() {
      const span s{signature(keys), static_cast<std::uint32_t>(keys.size()), mark};
      *this = {};
      return s;
    }
  };
  gathering block, text;
  const auto close_block = [&] {
    const std::vector<std::size_t> members = block.pieces;
    const span s = block.close();
    for (std::size_t i : members) pieces_[i].where.block = s;
  };
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    const pending& p = pieces_[i];
    if (p.kind != kind) continue;
    if (p.blank) {
      close_block();
      continue;
    }
    block.add(i, p);
    text.add(i, p);
  }
  close_block();
  const std::vector<std::size_t> all = text.pieces;
  const span s = text.close();
  for (std::size_t i : all) pieces_[i].where.text = s;
}

void recurring_texts::end_archive(std::string_view path, std::optional<std::uint32_t> uploader) {
  ++serial_;
  parent_.push_back(serial_);
  set_contexts(text_kind::description);
  set_contexts(text_kind::comment);

  product mark;
  std::vector<std::uint64_t> lines;
  for (const pending& p : pieces_) {
    if (p.kind == text_kind::description && p.kept && p.countable) lines.push_back(p.key);
  }
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  mark.size = static_cast<std::uint8_t>(std::min(lines.size(), sketch_size));
  std::copy_n(lines.begin(), mark.size, mark.sketch.begin());

  // One uploader's archives are one source, however they are named.
  if (uploader) {
    const auto [at, fresh] = uploaders_.emplace(*uploader, serial_);
    if (!fresh) join(serial_, at->second);
  }
  for (const pending& p : pieces_) {
    if (p.kept && p.countable) count(p, mark, path);
  }
  for (const pending& p : files_) count(p, mark, path);
  pieces_.clear();
  files_.clear();
}

bool recurring_texts::same_product(const product& a, const product& b, std::uint64_t leave_out) {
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
    e.file = p.file;
    e.crc = p.crc;
    e.size = p.size;
    e.products = 1;
    e.seen[0] = mark;
    e.mark = p.mark;
    e.control = p.control;
    e.common = p.common;
    e.where = p.where;
    e.block_marked_all = p.where.block.marked();
    e.text_marked_all = p.where.text.marked();
    if (p.file) e.names.emplace_back(path, p.text);
    add_source(e);
    table_.emplace(p.key, std::move(e));
    return;
  }
  entry& e = it->second;
  // Two texts, or contents, under one key: the first keeps it.
  const bool same = e.file ? p.file && e.crc == p.crc && e.size == p.size
                           : !p.file && folded(e.text) == folded(p.text);
  if (!same || e.last_archive == serial_) return;
  ++e.archives;
  e.last_archive = serial_;
  e.block_same = e.block_same && e.where.block.sig == p.where.block.sig;
  e.text_same = e.text_same && e.where.text.sig == p.where.text.sig;
  e.block_marked_all = e.block_marked_all && p.where.block.marked();
  e.text_marked_all = e.text_marked_all && p.where.text.marked();
  if (e.file && e.names.size() < names_shown) e.names.emplace_back(path, p.text);
  add_source(e);
  if (e.products == max_products) return;
  // A member is no line of the description: nothing is left out of it.
  const std::uint64_t leave_out = p.file ? 0 : p.key;
  for (std::size_t i = 0; i < e.products; ++i) {
    if (same_product(e.seen[i], mark, leave_out)) return;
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

std::vector<recurring_texts::suggestion> recurring_texts::suggestions() const {
  std::vector<const entry*> chosen;
  for (const auto& [key, e] : table_) {
    if (!e.file && e.products >= products_for(e.kind)) chosen.push_back(&e);
  }
  std::sort(chosen.begin(), chosen.end(), [](const entry* a, const entry* b) {
    if (a->kind != b->kind) return a->kind < b->kind;
    if (a->archives != b->archives) return a->archives > b->archives;
    return a->first_seen < b->first_seen;
  });
  // The chosen pieces that stand in the same block, or the same text, in
  // every archive that holds them.
  using place = std::pair<text_kind, std::uint64_t>;
  std::map<place, std::vector<const entry*>> blocks, texts;
  for (const auto& [key, e] : table_) {
    if (e.file || e.archives < 2) continue;
    if (e.block_same) blocks[{e.kind, e.where.block.sig}].push_back(&e);
    if (e.text_same) texts[{e.kind, e.where.text.sig}].push_back(&e);
  }
  const std::set<const entry*> chosen_set(chosen.begin(), chosen.end());
  auto all_chosen = [&](const std::vector<const entry*>* group) {
    return group && std::all_of(group->begin(), group->end(),
                                [&](const entry* m) { return chosen_set.contains(m); });
  };
  auto whole = [](const std::map<place, std::vector<const entry*>>& groups, const entry* e,
                  std::uint64_t sig, std::uint32_t size) -> const std::vector<const entry*>* {
    const auto it = groups.find({e->kind, sig});
    return it != groups.end() && it->second.size() == size ? &it->second : nullptr;
  };

  // A description line that carries no board's mark is its author's,
  // unless it is part of a block or text that recurs whole with a board's
  // mark (a board's box has lines without a mark of their own): the
  // archives that share it are of one author, whose products count as one
  // source of whatever else they hold.
  for (const auto& [key, e] : table_) {
    if (e.file || e.kind != text_kind::description || e.mark != board_mark::none || e.common ||
        e.control || e.archives < 2)
      continue;
    const bool in_marked_block = e.block_same && e.block_marked_all &&
                                 whole(blocks, &e, e.where.block.sig, e.where.block.size);
    const bool in_marked_text =
        e.text_same && e.text_marked_all && whole(texts, &e, e.where.text.sig, e.where.text.size);
    if (in_marked_block || in_marked_text) continue;
    for (std::uint8_t i = 1; i < e.source_count; ++i) join(e.sources[0], e.sources[i]);
  }

  std::vector<suggestion> out;
  std::set<const entry*> given;
  for (const entry* e : chosen) {
    if (given.contains(e)) continue;
    const auto* block =
        e->block_same ? whole(blocks, e, e->where.block.sig, e->where.block.size) : nullptr;
    const auto* text =
        e->text_same ? whole(texts, e, e->where.text.sig, e->where.text.size) : nullptr;
    std::vector<const entry*> members = all_chosen(block) ? *block : std::vector<const entry*>{e};
    std::sort(members.begin(), members.end(),
              [](const entry* a, const entry* b) { return a->first_seen < b->first_seen; });
    for (const entry* m : members) given.insert(m);

    suggestion s;
    s.kind = e->kind;
    s.archives = e->archives;
    s.example = e->example;
    s.sources = source_count(*e);
    s.block = members.size() > 1;
    bool control = false, common = true;
    const entry* anchor = nullptr;
    for (const entry* m : members) {
      if (s.block) s.pieces.push_back(m->text);
      s.mark = stronger(s.mark, m->mark);
      control = control || m->control;
      common = common && m->common;
      // The most specific piece: one with a mark of its own, then the longest.
      if (m->control || m->common) continue;
      const bool marked = m->mark != board_mark::none;
      if (!anchor || (marked && anchor->mark == board_mark::none) ||
          (marked == (anchor->mark != board_mark::none) && m->text.size() > anchor->text.size()))
        anchor = m;
    }
    s.text = (anchor ? anchor : e)->text;
    // The mark of the block or text that recurs whole around the pieces.
    if (block && e->block_marked_all) s.mark = stronger(s.mark, e->where.block.mark);
    if (text && e->text_marked_all) s.mark = stronger(s.mark, e->where.text.mark);

    // A text that an uploader's archives hold needs one source more: an
    // uploader's archives are one source, and one more archive of the
    // victim's must not be enough to make the victim's line a board's.
    const std::size_t needed = products_for(e->kind) + (uploaded_by_a_user(*e) ? 1 : 0);
    if (control)
      s.why = "it holds control bytes";
    else if (common)
      s.why = "it is made of very common words";
    else if (s.sources < needed)
      s.why = s.sources <= 1 ? "its archives are of one source, one author's or one uploader's"
                             : "its archives are of too few sources";
    else if (s.mark == board_mark::none)
      s.why = "neither it nor its block carries a board's mark";
    else if (!is_strong(s.mark) && e->kind == text_kind::description)
      s.why = "a board's word is its only mark, which authors use in descriptions too";
    s.active = s.why.empty();
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<recurring_texts::file_candidate> recurring_texts::files() const {
  std::vector<const entry*> chosen;
  for (const auto& [key, e] : table_) {
    if (e.file && e.products >= products_for_descriptions) chosen.push_back(&e);
  }
  std::sort(chosen.begin(), chosen.end(), [](const entry* a, const entry* b) {
    if (a->archives != b->archives) return a->archives > b->archives;
    return a->first_seen < b->first_seen;
  });
  std::vector<file_candidate> out;
  for (const entry* e : chosen) out.push_back({e->crc, e->size, e->archives, e->names});
  return out;
}
