#pragma once

#include <string>
#include <string_view>

#include "clean/recurring_texts.h"
#include "driver/pass.h"
#include "driver/printer.h"

// `dizscrub --suggest FILESPEC`: the pass of a dry run, no key wait and no
// adder, whose ending counts the pieces the word file keeps and the members
// the extractor lists, and after the last archive prints the texts and the
// members' contents that recur in the archives of different
// products (clean/recurring_texts.h) as a word file for the sysop to review
// and append to the one in effect.
class suggest_ending : public pass_ending {
 public:
  explicit suggest_ending(const printer& print) : print_(print) {}

  void piece(text_kind kind, std::string_view piece, bool dropped) override {
    if (!dropped) texts_.kept_piece(kind, piece);
  }
  bool quiet() const override { return true; }
  bool wants_members() const override { return true; }
  void member(const listed_member& m) override { texts_.listed_file(m.crc, m.size, m.name); }
  void members_void() override { texts_.drop_files(); }
  void end(archive_calls& calls, const pass_result&) override {
    texts_.end_archive(calls.archive());
  }
  void finish() override { print_.out(suggest_listing(texts_, print_)); }

  // The suggestions as word-file text to append to another: a blank line
  // first (the file may lack its last line end), comments saying what they
  // are, then under [descriptions] and [comments] a `strip` line for each
  // text, after a comment with the number of archives that hold it and one
  // of them; the members whose content recurs, each as a `strip-file-crc`
  // line commented out, after a comment with the number of archives, its
  // name and one of them; and [all] last, so that what is written after
  // them applies everywhere again.
  static std::string suggest_listing(const recurring_texts& texts, const printer& print);

 private:
  const printer& print_;
  recurring_texts texts_;
};
