#pragma once

#include <string>
#include <string_view>

#include "clean/recurring_texts.h"
#include "driver/pass.h"
#include "driver/printer.h"

// `dizscrub --suggest FILESPEC`: the pass of a dry run, no key wait and no
// adder, whose ending counts the pieces the word file keeps, and after the
// last archive prints the texts that recur in the archives of different
// products (clean/recurring_texts.h) as a word file for the sysop to review
// and append to the one in effect.
class suggest_ending : public pass_ending {
 public:
  explicit suggest_ending(const printer& print) : print_(print) {}

  void piece(text_kind kind, std::string_view piece, bool dropped) override {
    if (!dropped) texts_.kept_piece(kind, piece);
  }
  bool quiet() const override { return true; }
  void end(const std::string& archive, const pass_result&) override { texts_.end_archive(archive); }
  void finish() override { print_.out(suggest_listing(texts_, print_)); }

  // The suggestions as word-file text to append to another: a blank line
  // first (the file may lack its last line end), comments saying what they
  // are, then under [descriptions] and [comments] a `strip` line for each
  // text, after a comment with the number of archives that hold it and one
  // of them, and [all] last, so that what is written after them applies
  // everywhere again.
  static std::string suggest_listing(const recurring_texts& texts, const printer& print);

 private:
  const printer& print_;
  recurring_texts texts_;
};
