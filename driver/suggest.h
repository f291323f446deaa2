#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "clean/recurring_texts.h"
#include "clean/word_grammar.h"
#include "driver/pass.h"
#include "driver/printer.h"

// `dizscrub --suggest FILESPEC`: the pass of a dry run, no key wait and no
// adder, whose ending hears every piece as the word file judged it and the
// members the extractor lists, and after the last archive prints the texts
// and the members' contents that recur in the archives of different
// products (clean/recurring_texts.h) as a word file for the sysop to append
// to the one in effect: in effect only what the evidence says a board put
// there, the rest commented out with the reason.
class suggest_ending : public pass_ending {
 public:
  // `held`: what the run's words hold already, which is not offered again.
  suggest_ending(held_words held, const printer& print) : held_(std::move(held)), print_(print) {}

  void piece(text_kind kind, std::string_view piece, bool dropped) override {
    texts_.piece(kind, piece, dropped);
  }
  bool quiet() const override { return true; }
  bool wants_members() const override { return true; }
  void member(const listed_member& m) override { texts_.listed_file(m.crc, m.size, m.name); }
  void members_void() override { texts_.drop_files(); }
  void end(archive_calls& calls, const pass_result&) override;
  void finish() override { print_.out(suggest_listing(texts_, held_, print_)); }

  // The suggestions as word-file text to append to another: a blank line
  // first (the file may lack its last line end), comments saying what they
  // are, then under [descriptions] and [comments] an entry for each text or
  // block, after a comment with the number of archives and sources that
  // hold it, one of them, and its evidence; a text without a board's
  // evidence commented out, after the reason. Then the members whose content
  // recurs, each as a `strip-file-crc` line commented out, after the
  // archives that hold it with the member's name in each; and [all] last, so
  // that what is written after them applies everywhere again. Nothing that
  // the word file holds already, in effect or commented out, is offered.
  static std::string suggest_listing(const recurring_texts& texts, const held_words& held,
                                     const printer& print);

 private:
  const held_words held_;
  const printer& print_;
  recurring_texts texts_;
};
