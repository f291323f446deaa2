// One archive's pass, its endings and the put-back plan, through a runner
// that records every archiver call and answers from a table.
#include "driver/pass.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/area_notes.h"
#include "driver/batch.h"
#include "driver/put_back.h"
#include "driver/word_file.h"
#include "tests/support/fresh_dir.h"

namespace {

// An answer to the calls whose arguments start with `option`: the status,
// the files left in the current directory, what goes to standard error.
struct fake_answer {
  std::string option;
  std::optional<int> status;
  std::vector<std::pair<std::string, std::string>> files;
  std::string errors;
};

class fake_runner : public archiver_runner {
 public:
  explicit fake_runner(std::vector<fake_answer> table) : table_(std::move(table)) {}

  archiver_reply run(const archiver_call& call) override {
    calls.push_back(call);
    for (fake_answer& a : table_) {
      if (call.args.empty() || call.args[0] != a.option) continue;
      for (const auto& [name, bytes] : a.files) place(name, bytes);
      return {a.status, call.err == output_to::kept ? a.errors : ""};
    }
    return {std::nullopt, {}};
  }

  std::vector<archiver_call> calls;

 private:
  // Whole under a new inode, as the extractor places its files.
  static void place(const std::string& name, const std::string& bytes) {
    const std::string temp = name + ".new";
    std::ofstream(temp, std::ios::binary) << bytes;
    ::chmod(temp.c_str(), 0600);
    ::rename(temp.c_str(), name.c_str());
  }
  std::vector<fake_answer> table_;
};

run_rules rules_from(const std::string& text) {
  word_file file;
  EXPECT_FALSE(parse_word_file(text, file)) << text;
  run_rules rules;
  EXPECT_FALSE(compile_rules(entries_in_effect(file), file.settings, file.comments, rules));
  rules.members = file.members;
  return rules;
}

std::string read(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::vector<std::string>> args_of(const fake_runner& r) {
  std::vector<std::vector<std::string>> out;
  for (const archiver_call& c : r.calls) out.push_back(c.args);
  return out;
}

// Keeps what the pass made of the archive.
class kept_ending : public pass_ending {
 public:
  void end(archive_calls&, const pass_result& r) override { result = r; }
  pass_result result;
};

const std::string tagged = "Tool\r\nPassed by Courier\r\n";
const std::string held = "1:2 3:4:5.6 A.ZIP";

using pass_test = fresh_dir_test;

// A batch pass: the description out, cleaned, back in with the adder; every
// call carries the held archive, its output going nowhere and its errors
// kept for the one line.
TEST_F(pass_test, batch_pass_takes_out_cleans_and_puts_back) {
  const run_rules rules = rules_from("include-defaults\n");
  fake_runner runner({{"-o", 0, {{"file_id.diz", tagged}}, ""}, {"-a", 0, {}, ""}});
  const printer print(false);
  batch_ending ending(rules, print, batch_ending::visits::archives);
  archive_calls calls(runner, "A.ZIP", held, archiver_stdout_for(ending),
                      archiver_stderr_for(ending));
  rewrite_frame frame;
  run_pass(rules, frame, calls, ending);
  EXPECT_EQ(args_of(runner), (std::vector<std::vector<std::string>>{
                                 {"-o", "A.ZIP", "file_id.diz"}, {"-a", "A.ZIP", "file_id.diz"}}));
  for (const archiver_call& c : runner.calls) {
    EXPECT_EQ(c.environment, std::vector<std::string>{"DIZSCRUB_HELD=" + held});
    EXPECT_EQ(c.out, output_to::nowhere);
    EXPECT_EQ(c.err, output_to::kept);
  }
  EXPECT_EQ(read("file_id.diz"), "Tool\r\n");
  EXPECT_EQ(ending.tally().changed, 1u);
  EXPECT_EQ(ending.tally().dropped, 1u);
  EXPECT_EQ(ending.status(), 0);
}

// Where the word file wants both the comment and the member list, one
// extractor run takes both out; an extractor that refuses the combined run
// is asked for the comment alone.
TEST_F(pass_test, comment_and_member_list_come_out_in_one_run) {
  const run_rules rules = rules_from("include-defaults\ncomments\nstrip-file VIRUSCAN.RPT\n");
  const std::string list = "00000001 5 FILE_ID.DIZ\n00000002 7 VIRUSCAN.RPT\n00000003 9 TOOL.EXE\n";
  {
    fake_runner runner({{"-o", 0, {{"file_id.diz", tagged}}, ""},
                        {"-z", 0, {{"comment.$$$", "Hello\r\n"}, {"members.$$$", list}}, ""}});
    kept_ending ending;
    archive_calls calls(runner, "A.ZIP", held);
    rewrite_frame frame;
    run_pass(rules, frame, calls, ending);
    EXPECT_EQ(args_of(runner), (std::vector<std::vector<std::string>>{
                                   {"-o", "A.ZIP", "file_id.diz"},
                                   {"-z", "A.ZIP", "comment.$$$", "-l", "members.$$$"}}));
    EXPECT_EQ(ending.result.removed, std::vector<std::string>{"VIRUSCAN.RPT"});
    ASSERT_TRUE(ending.result.comment);
    EXPECT_FALSE(ending.result.comment->failed);
  }
  {
    fake_runner runner({{"-o", 0, {{"file_id.diz", tagged}}, ""}, {"-z", 2, {}, ""}});
    kept_ending ending;
    archive_calls calls(runner, "A.ZIP", held);
    rewrite_frame frame;
    ::unlink("comment.$$$");
    run_pass(rules, frame, calls, ending);
    ASSERT_EQ(runner.calls.size(), 3u);
    EXPECT_EQ(runner.calls[2].args, (std::vector<std::string>{"-z", "A.ZIP", "comment.$$$"}));
    EXPECT_TRUE(ending.result.removed.empty());
  }
}

// A damaged archive: the extractor's one reason is what the run says, and
// nothing goes back.
TEST_F(pass_test, damaged_archive_fails_once_with_the_extractors_reason) {
  const run_rules rules = rules_from("include-defaults\ncomments\n");
  const std::string why = "pkunzip.exe: BAD.ZIP: not a ZIP archive (no end of central directory)\n";
  fake_runner runner({{"-o", 1, {}, why}, {"-z", 1, {}, why}});
  const printer print(false);
  batch_ending ending(rules, print, batch_ending::visits::archives);
  archive_calls calls(runner, "BAD.ZIP", held, output_to::nowhere, output_to::kept);
  rewrite_frame frame;
  run_pass(rules, frame, calls, ending);
  for (const archiver_call& c : runner.calls) EXPECT_NE(c.program, adder);
  EXPECT_EQ(ending.tally().failed, 1u);
  EXPECT_EQ(ending.status(), 1);
  EXPECT_EQ(failure_reason("BAD.ZIP", calls.errors()),
            "not a ZIP archive (no end of central directory)");
  EXPECT_EQ(failure_reason("BAD.ZIP", ""), "the archivers did not take it");
  // The reason is the failing call's, the last one's.
  EXPECT_EQ(failure_reason("A.ZIP",
                           "pkunzip.exe: A.ZIP: no member file_id.diz\n"
                           "pkzip.exe: A.ZIP: cannot open it for writing, not changed\n"),
            "cannot open it for writing, not changed");
}

// An archive of another format: no archiver runs at all.
TEST_F(pass_test, other_format_runs_no_archiver) {
  const run_rules rules = rules_from("include-defaults\ncomments\n");
  fake_runner runner({});
  kept_ending ending;
  archive_calls calls(runner, "OLD.ZIP", held);
  rewrite_frame frame;
  run_pass(rules, frame, calls, ending, "ARJ");
  EXPECT_TRUE(runner.calls.empty());
  EXPECT_EQ(ending.result.other_format, "ARJ");
  EXPECT_FALSE(ending.result.extractor_failed());
  EXPECT_TRUE(plan_put_back(ending.result, rules.description).empty());
}

TEST(area_notes, other_formats_are_known_by_their_signature) {
  const struct {
    std::string head;
    std::string_view format;
  } cases[] = {
      {"PK\x03\x04", ""},
      {"MZ\x90\x00", ""},
      {std::string("\x60\xea", 2), "ARJ"},
      {"!\x9e-lh5-", "LZH"},
      {"!\x9e-lz4-", "LZH"},
      {"!\x9e-lh5x", ""},
      {std::string("\x1a\x02NAME", 6), "ARC"},
      {std::string("\x1a\x00NAME", 6), ""},
      {"Rar!\x1a\x07\x01", "RAR"},
      {"7z\xbc\xaf\x27\x1c", "7z"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(other_format_of(c.head), c.format) << c.head;
}

// The plan, decided once from a pass's result.
TEST(put_back_plan, what_goes_back_follows_from_the_pass) {
  const run_rules plain = rules_from("include-defaults\n");
  const run_rules untouched = rules_from("include-defaults\nuntouched\n");
  pass_result same;
  same.diz_out = true;
  pass_result dropped = same;
  dropped.diz.changed = true;
  dropped.diz.dropped = 1;
  pass_result failed = dropped;
  failed.diz.failed = true;
  pass_result rest = same;
  rest.comment = text_outcome{false, 1, true};
  rest.others.push_back({"DESC.SDI", "desc.sdi", {false, 0, true}});
  rest.others.push_back({"OTHER.SDI", "other.sdi", {true, 0, true}});
  rest.removed = {"VIRUSCAN.RPT"};

  // An unchanged description still goes back where untouched texts are not
  // kept, and a run would not change the archive for it.
  put_back_plan p = plan_put_back(same, plain.description);
  EXPECT_TRUE(p.diz);
  EXPECT_FALSE(p.changes());
  EXPECT_TRUE(plan_put_back(same, untouched.description).empty());
  p = plan_put_back(dropped, untouched.description);
  EXPECT_TRUE(p.diz && p.diz_changed && p.changes());
  EXPECT_TRUE(plan_put_back(failed, plain.description).empty());
  p = plan_put_back(rest, untouched.description);
  EXPECT_FALSE(p.diz);
  EXPECT_TRUE(p.comment);
  EXPECT_EQ(p.others, std::vector<std::string>{"desc.sdi"});
  EXPECT_EQ(p.removed, std::vector<std::string>{"VIRUSCAN.RPT"});
}

// Carrying the plan out: one adder run where it takes it; where it does not
// take the comment, the description goes back alone.
TEST(put_back_run, one_adder_run_and_the_fallbacks) {
  const struct {
    const char* label;
    put_back_plan plan;
    std::vector<fake_answer> answers;
    std::vector<std::vector<std::string>> calls;
    bool diz, comment, rest;
  } cases[] = {
      {"description alone",
       {true, true},
       {{"-a", 0, {}, ""}},
       {{"-a", "A.ZIP", "file_id.diz"}},
       true,
       false,
       false},
      {"comment alone",
       {false, false, true},
       {{"-z", 0, {}, ""}},
       {{"-z", "A.ZIP", "comment.$$$"}},
       false,
       true,
       false},
      {"both in one run",
       {true, true, true},
       {{"-a", 0, {}, ""}},
       {{"-a", "A.ZIP", "file_id.diz", "-z", "comment.$$$"}},
       true,
       true,
       false},
      {"adder refuses everything",
       {true, true, true},
       {{"-a", 1, {}, ""}},
       {{"-a", "A.ZIP", "file_id.diz", "-z", "comment.$$$"}, {"-a", "A.ZIP", "file_id.diz"}},
       false,
       false,
       false},
      {"everything in one run",
       {true, true, true, {"desc.sdi"}, {"VIRUSCAN.RPT"}},
       {{"-a", 0, {}, ""}},
       {{"-a", "A.ZIP", "file_id.diz", "desc.sdi", "-z", "comment.$$$", "-d", "VIRUSCAN.RPT"}},
       true,
       true,
       true},
      {"deletions alone",
       {false, false, false, {}, {"X", "Y"}},
       {{"-d", 0, {}, ""}},
       {{"-d", "A.ZIP", "X", "Y"}},
       false,
       false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_runner runner(c.answers);
    archive_calls calls(runner, "A.ZIP", held, output_to::nowhere, output_to::nowhere);
    const put_back_outcome o = put_back(calls, c.plan);
    EXPECT_EQ(args_of(runner), c.calls);
    EXPECT_EQ(o.diz, c.diz);
    EXPECT_EQ(o.comment, c.comment);
    EXPECT_EQ(o.others_and_removed, c.rest);
  }
}

// The listing of one text keeps its first pieces and counts the rest.
TEST(dropped_lines, the_listing_is_bounded_per_text) {
  const printer print(false);
  dropped_lines d;
  const std::size_t n = dropped_lines::max_lines + 250;
  for (std::size_t i = 0; i < n; ++i) d.add(print, text_kind::description, "Passed by Courier");
  d.add(print, text_kind::comment, "Call our BBS");
  const std::string lines = d.description();
  EXPECT_EQ(static_cast<std::size_t>(std::count(lines.begin(), lines.end(), '\n')),
            dropped_lines::max_lines + 1);
  EXPECT_TRUE(lines.ends_with("- ... and 250 more pieces\n")) << lines.substr(lines.size() - 60);
  EXPECT_EQ(d.comment(), "- comment: Call our BBS\n");
}

}  // namespace
