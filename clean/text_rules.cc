/*
 * Sorts the entries that apply to one kind of text into a tag set for plain texts and three
 * pattern sets, then judges pieces by them. Judging scans the tag set first and tries patterns
 * after it. Edge patterns take no part here, since they are matched against a whole block's lines.
 */
#include "clean/text_rules.h"

#include <utility>

piece_verdict text_rules::judge(const str80& piece) const {
  piece_verdict v;
  if (!has_blocks_ && strip_patterns_.empty() && keep_patterns_.empty()) {
    v.tag = tags_.is_soiled(piece);
    return v;
  }
  // One scan finds every kind of entry; a pattern is tried only where its
  // answer can change the verdict.
  const std::uint8_t found = tags_.found(piece);
  bool strip = found & tag_set::found_strip, keep = found & tag_set::found_keep;
  v.block = found & tag_set::found_block;
  // A keep text already found settles the tag as false, so strip patterns are skipped.
  if (!strip && !keep) strip = strip_patterns_.matches(piece.view());
  // With blocks, a piece that no strip entry matches still needs its keep answer, which saves it
  // when its block is dropped.
  if (!keep && (strip || has_blocks_)) keep = keep_patterns_.matches(piece.view());
  v.kept = keep;
  v.tag = strip && !keep;
  return v;
}

struct rules_compiler {
  static std::optional<rules_error> compile(const std::vector<word_entry>& entries,
                                            const rule_settings& settings, text_kind kind,
                                            text_rules& r) {
    r.kind_ = kind;
    r.settings_ = settings;
    r.has_blocks_ = false;
    r.strip_patterns_ = pattern_set();
    r.keep_patterns_ = pattern_set();
    r.edge_patterns_ = pattern_set();
    std::vector<word_entry> words;
    for (const word_entry& e : entries) {
      if (!applies_to(e, kind)) continue;
      switch (e.kind) {
        case word_kind::strip:
        case word_kind::strip_word:
        case word_kind::keep:
        case word_kind::keep_word:
          words.push_back({e.kind, e.text});
          break;
        case word_kind::strip_block:
          words.push_back({e.kind, e.text});
          r.has_blocks_ = true;
          break;
        case word_kind::strip_pattern:
        case word_kind::keep_pattern: {
          pattern_set& set =
              e.kind == word_kind::strip_pattern ? r.strip_patterns_ : r.keep_patterns_;
          // Returning here leaves r half built, with tags_ still holding its earlier value.
          if (auto what = set.add(e.text)) return rules_error{e.line, "a bad pattern: " + *what};
          break;
        }
        case word_kind::strip_edge_block:
          if (auto what = r.edge_patterns_.add(e.text))
            return rules_error{e.line, "a bad pattern: " + *what};
          // This makes the filter hold blocks back, and makes judge fill in kept, which its short
          // path leaves false.
          r.has_blocks_ = true;
          break;
      }
    }
    // Without their lines and sections, so that a list that holds nothing
    // but the built-in entries takes the built-in test.
    r.tags_ = tag_set(words);
    r.strip_patterns_.complete();
    r.keep_patterns_.complete();
    r.edge_patterns_.complete();
    return std::nullopt;
  }
};

text_rules::text_rules() {
  rules_compiler::compile(builtin_entries(), {}, text_kind::description, *this);
}

std::optional<rules_error> compile_rules(const std::vector<word_entry>& entries,
                                         const rule_settings& settings, bool comments,
                                         run_rules& out) {
  out.comments = comments;
  // A bad pattern for comments alone passes here and is reported by the second compile, even when
  // comments is false.
  if (auto e = rules_compiler::compile(entries, settings, text_kind::description, out.description))
    return e;
  return rules_compiler::compile(entries, settings, text_kind::comment, out.comment);
}
