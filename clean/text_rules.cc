#include "clean/text_rules.h"

#include <utility>

piece_verdict text_rules::judge(const str80& piece) const {
  piece_verdict v;
  if (!has_blocks_ && strip_patterns_.empty() && keep_patterns_.empty()) {
    v.tag = tags_.is_soiled(piece);
    return v;
  }
  const bool keep_pattern = keep_patterns_.matches(piece.view());
  if (has_blocks_) {
    v.block = blocks_.is_soiled(piece);
    v.kept = keep_pattern || (any_keep_ && keeps_.is_soiled(piece));
  }
  if (keep_pattern) return v;
  v.tag = tags_.is_soiled(piece);
  if (!v.tag && strip_patterns_.matches(piece.view()))
    v.tag = has_blocks_ ? !v.kept : !keeps_.is_soiled(piece);
  return v;
}

struct rules_compiler {
  static std::optional<rules_error> compile(const std::vector<word_entry>& entries,
                                            const rule_settings& settings, text_kind kind,
                                            text_rules& r) {
    r.kind_ = kind;
    r.settings_ = settings;
    std::vector<word_entry> tags, keeps, blocks;
    bool any_keep = false;
    for (const word_entry& e : entries) {
      if (!applies_to(e, kind)) continue;
      switch (e.kind) {
        case word_kind::strip:
        case word_kind::strip_word:
          tags.push_back(e);
          break;
        case word_kind::keep:
        case word_kind::keep_word:
          tags.push_back(e);
          keeps.push_back(
              {e.kind == word_kind::keep ? word_kind::strip : word_kind::strip_word, e.text});
          any_keep = true;
          break;
        case word_kind::strip_block:
          blocks.push_back({word_kind::strip, e.text});
          break;
        case word_kind::strip_pattern:
        case word_kind::keep_pattern: {
          pattern_set& set =
              e.kind == word_kind::strip_pattern ? r.strip_patterns_ : r.keep_patterns_;
          if (auto what = set.add(e.text)) return rules_error{e.line, "a bad pattern: " + *what};
          any_keep = any_keep || e.kind == word_kind::keep_pattern;
          break;
        }
      }
    }
    // Word lists of the tag kinds only, so that a list that holds nothing
    // but the built-in entries takes the built-in test.
    r.tags_ = tag_set(tags);
    r.keeps_ = tag_set(keeps);
    r.blocks_ = tag_set(blocks);
    r.has_blocks_ = !blocks.empty();
    r.any_keep_ = any_keep;
    r.strip_patterns_.complete();
    r.keep_patterns_.complete();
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
  if (auto e = rules_compiler::compile(entries, settings, text_kind::description, out.description))
    return e;
  return rules_compiler::compile(entries, settings, text_kind::comment, out.comment);
}
