#include "clean/rewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/fresh_dir.h"

namespace fs = std::filesystem;

namespace {

std::string n(std::size_t count, char c) { return std::string(count, c); }

void put_file(const char* path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct stat stat_of(const char* path) {
  struct stat st {};
  EXPECT_EQ(lstat(path, &st), 0) << path;
  return st;
}

// The rewrite works on fixed names in the current directory, so each test
// runs in a fresh directory of its own.
class rewrite_dir : public fresh_dir_test {
 protected:
  // The rewrite of one archive as the archive loop runs it, without the key
  // wait: no step that writes the description runs after a failed one.
  bool rewrite() { return rewrite(rules_, outcome_); }
  bool rewrite(const text_rules& rules, text_outcome& outcome) {
    bool ok = get_stamp(f_) && copy_pass(f_);
    if (ok) outcome = filter_pass(f_, rules);
    ok = ok && !outcome.failed;
    ok = close_diz(f_) && ok;
    return ok && set_stamp(f_);
  }

  rewrite_frame f_;
  const text_rules rules_;
  text_outcome outcome_;
};

struct rewrite_case {
  const char* name;
  std::string diz;      // as the extractor left it
  std::string scratch;  // the copy before filtering
  std::string cleaned;  // the description afterwards
};

// Lines mostly clean, every seventh a tag, over several blocks of the streams.
rewrite_case many_lines() {
  rewrite_case c{"many_lines", "", "", ""};
  for (int i = 0; i < 300; ++i) {
    std::string text = std::to_string(i) + (i % 7 == 3 ? " passed by a courier" : " plain text");
    c.diz += text + "\n";
    c.scratch += text + "\r\n";
    if (i % 7 != 3) c.cleaned += text + "\r\n";
  }
  return c;
}

const std::string tag78 = "COURIER" + n(71, '-');
const std::string tag79 = "COURIER" + n(72, '-');
const std::string clean79 = n(79, '=');
const std::string tag_first80 = "COURIER" + n(73, 'y');
const std::string split80 = n(73, 'x') + "COURIER";
const std::string middle_tag = n(37, 'b') + "MOTH" + n(38, 'b');
const std::string nul_lines = std::string("ab\0COURIER\r\nclean\0text\r\n", 24);

const rewrite_case rewrite_cases[] = {
    {"empty", "", "", ""},
    {"bare_lf", "one\ntwo\n", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
    {"cr_cr_lf", "one\r\r\ntwo\r\n", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
    {"cr_inside_line", "ab\rcd\r\n", "abcd\r\n", "abcd\r\n"},
    {"tag_line_with_its_line_end", "Fine tool\r\nPassed by Moth\r\nVersion 2\r\n",
     "Fine tool\r\nPassed by Moth\r\nVersion 2\r\n", "Fine tool\r\nVersion 2\r\n"},
    {"keep_word_saves_line", "Courier of Red Marsh\r\n", "Courier of Red Marsh\r\n",
     "Courier of Red Marsh\r\n"},
    {"tag_line_of_78", "top\r\n" + tag78 + "\r\nend\r\n", "top\r\n" + tag78 + "\r\nend\r\n",
     "top\r\nend\r\n"},
    {"tag_line_of_79_leaves_empty_line", "top\r\n" + tag79 + "\r\nend\r\n",
     "top\r\n" + tag79 + "\r\nend\r\n", "top\r\n\r\nend\r\n"},
    {"clean_line_of_79", clean79 + "\n", clean79 + "\r\n", clean79 + "\r\n"},
    {"line_of_80_tag_in_first_piece", tag_first80 + "\r\n", tag_first80 + "\r\n", "y\r\n"},
    {"word_split_by_cut", split80 + "\r\n", split80 + "\r\n", split80 + "\r\n"},
    {"line_of_200_tag_in_middle_piece", n(79, 'a') + middle_tag + n(41, 'c') + "\n",
     n(79, 'a') + middle_tag + n(41, 'c') + "\r\n", n(79, 'a') + n(41, 'c') + "\r\n"},
    {"eof_mark", "one\r\n\x1atwo\r\n", "one\r\n", "one\r\n"},
    {"eof_mark_last_byte", "one\r\ntwo\r\n\x1a", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
    {"last_line_without_lf", "one\r\ntwo", "one\r\ntwo", "one\r\ntwo"},
    {"last_line_without_lf_tag", "one\r\nTRADE", "one\r\nTRADE", "one\r\n"},
    {"nul_carried_and_judged_whole", nul_lines, nul_lines, std::string("clean\0text\r\n", 12)},
    {"cr_lf_across_block", n(511, 'x') + "\r\nMOTH\r\nend\r\n", n(511, 'x') + "\r\nMOTH\r\nend\r\n",
     n(511, 'x') + "\r\nend\r\n"},
    {"lf_at_end_of_block", n(511, 'x') + "\ny\n", n(511, 'x') + "\r\ny\r\n",
     n(511, 'x') + "\r\ny\r\n"},
    // The copy's blocks are 64 KiB: a CR LF split between two of them is
    // carried as it is, a lone CR at the end of one is dropped.
    {"cr_lf_across_copy_blocks", n(65535, 'x') + "\r\nend\r\n", n(65535, 'x') + "\r\nend\r\n",
     n(65535, 'x') + "\r\nend\r\n"},
    {"lone_cr_at_end_of_copy_block", n(65535, 'x') + "\rend\r\n", n(65535, 'x') + "end\r\n",
     n(65535, 'x') + "end\r\n"},
    {"lone_cr_at_end_of_text", "one\r\ntwo\r", "one\r\ntwo", "one\r\ntwo"},
    many_lines(),
};

class rewrite_text : public rewrite_dir, public ::testing::WithParamInterface<rewrite_case> {};

TEST_P(rewrite_text, leaves_out_the_tags) {
  const rewrite_case& c = GetParam();
  put_file(diz_name, c.diz);
  ASSERT_TRUE(rewrite());
  EXPECT_EQ(file_bytes(diz_name), c.cleaned);
  EXPECT_EQ(file_bytes(tmp_name), c.scratch);
  EXPECT_EQ(outcome_.changed, c.cleaned != c.diz) << "the outcome says whether the bytes changed";
  EXPECT_EQ(outcome_.dropped > 0, c.cleaned != c.scratch);
}

// Where untouched texts keep their bytes, a description that loses no
// piece is left as the extractor wrote it, line ends, 1Ah and all; one that
// loses a piece is rewritten as ever.
TEST_P(rewrite_text, untouched_keeps_the_bytes_of_a_text_that_loses_nothing) {
  const rewrite_case& c = GetParam();
  run_rules rules;
  ASSERT_FALSE(compile_rules(builtin_entries(), {.tidy = false, .untouched = true}, false, rules));
  put_file(diz_name, c.diz);
  text_outcome o;
  ASSERT_TRUE(rewrite(rules.description, o));
  const bool loses = c.cleaned != c.scratch;
  EXPECT_EQ(file_bytes(diz_name), loses ? c.cleaned : c.diz);
  EXPECT_EQ(file_bytes(tmp_name), c.scratch);
  EXPECT_EQ(o.changed, loses);
}

INSTANTIATE_TEST_SUITE_P(descriptions, rewrite_text, ::testing::ValuesIn(rewrite_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(rewrite_dir, keeps_the_stamp_while_content_and_size_change) {
  put_file(diz_name, "Good tool\r\nPassed through the Moth BBS\r\n");
  const timespec t = {315532799, 123456789};  // the last moment of 1979, an odd second
  const timespec times[2] = {{0, UTIME_OMIT}, t};
  ASSERT_EQ(utimensat(AT_FDCWD, diz_name, times, 0), 0);

  ASSERT_TRUE(rewrite());
  struct stat st = stat_of(diz_name);
  EXPECT_EQ(st.st_size, 11);
  EXPECT_EQ(st.st_mtim.tv_sec, t.tv_sec);
  EXPECT_EQ(st.st_mtim.tv_nsec, t.tv_nsec);
}

// One frame serves every archive of a run; both files are rewritten in
// place, and the scratch file ends up holding only the last copy. A
// description that others could read is closed to them before it is
// written.
TEST_F(rewrite_dir, second_archive_reuses_both_files) {
  put_file(diz_name, "first description, a long one\r\nCourier\r\n");
  ASSERT_EQ(chmod(diz_name, 0640), 0);
  ASSERT_TRUE(rewrite());
  struct stat diz1 = stat_of(diz_name), tmp1 = stat_of(tmp_name);

  std::ofstream(diz_name, std::ios::binary | std::ios::trunc) << "second\r\ntrade\r\n";
  ASSERT_TRUE(rewrite());
  EXPECT_EQ(file_bytes(diz_name), "second\r\n");
  EXPECT_EQ(file_bytes(tmp_name), "second\r\ntrade\r\n");
  struct stat diz2 = stat_of(diz_name), tmp2 = stat_of(tmp_name);
  EXPECT_EQ(diz2.st_ino, diz1.st_ino);
  EXPECT_EQ(diz2.st_mode & 07777, 0600u);
  EXPECT_EQ(tmp2.st_ino, tmp1.st_ino);
}

TEST_F(rewrite_dir, missing_description_leaves_the_scratch_file) {
  put_file(tmp_name, "earlier copy\r\n");
  EXPECT_FALSE(get_stamp(f_));
  EXPECT_FALSE(copy_pass(f_));
  EXPECT_EQ(file_bytes(tmp_name), "earlier copy\r\n");
}

TEST_F(rewrite_dir, description_that_is_no_file_is_refused_without_hanging) {
  alarm(10);  // a blocking open of the FIFO would end the test here
  for (bool fifo : {false, true}) {
    ASSERT_EQ(fifo ? mkfifo(diz_name, 0644) : mkdir(diz_name, 0755), 0);
    EXPECT_FALSE(get_stamp(f_)) << (fifo ? "fifo" : "directory");
    EXPECT_FALSE(copy_pass(f_)) << (fifo ? "fifo" : "directory");
    ASSERT_EQ(remove(diz_name), 0);
  }
}

TEST_F(rewrite_dir, description_that_is_a_symlink_is_refused) {
  put_file("victim", "Passed by\r\n");
  ASSERT_EQ(symlink("victim", diz_name), 0);
  put_file(tmp_name, "Passed by\r\n");
  EXPECT_FALSE(get_stamp(f_));
  EXPECT_FALSE(copy_pass(f_));
  EXPECT_TRUE(filter_pass(f_, rules_).failed);
  EXPECT_TRUE(close_diz(f_));
  EXPECT_EQ(file_bytes("victim"), "Passed by\r\n");
}

// A scratch file that cannot be written leaves the description exactly as
// the extractor left it, since the filter pass does not run.
TEST_F(rewrite_dir, scratch_that_cannot_be_written_fails_the_copy) {
  const std::string diz = "Fine tool\r\nPassed by Moth\r\n";
  put_file("victim", "not to be touched\r\n");
  for (const char* kind : {"symlink", "directory", "fifo"}) {
    put_file(diz_name, diz);
    std::string k = kind;
    ASSERT_EQ(k == "symlink" ? symlink("victim", tmp_name)
              : k == "fifo"  ? mkfifo(tmp_name, 0644)
                             : mkdir(tmp_name, 0755),
              0);
    alarm(10);
    EXPECT_FALSE(rewrite()) << kind;
    EXPECT_EQ(file_bytes(diz_name), diz) << kind;
    ASSERT_EQ(remove(tmp_name), 0);
  }
  EXPECT_EQ(file_bytes("victim"), "not to be touched\r\n");
}

// Caps the size of files this process writes, as a full disk would, for the
// length of one step.
class file_size_cap {
 public:
  explicit file_size_cap(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_sig_ = signal(SIGXFSZ, SIG_IGN);
    rlimit cap = {bytes, old_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &cap);
  }
  ~file_size_cap() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_sig_);
  }

 private:
  rlimit old_{};
  void (*old_sig_)(int);
};

std::string clean_lines(std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += "line " + std::to_string(i % 10) + "\r\n";
  return s;
}

TEST_F(rewrite_dir, full_disk_on_the_copy_leaves_the_description) {
  const std::string diz = clean_lines(500);
  put_file(diz_name, diz);
  const timespec t = {1600000001, 42};
  const timespec times[2] = {{0, UTIME_OMIT}, t};
  ASSERT_EQ(utimensat(AT_FDCWD, diz_name, times, 0), 0);
  bool ok;
  {
    file_size_cap cap(1024);
    ok = rewrite();
  }
  EXPECT_FALSE(ok);
  EXPECT_EQ(file_bytes(diz_name), diz);
  EXPECT_EQ(stat_of(diz_name).st_mtim.tv_nsec, 42);
  EXPECT_LE(stat_of(tmp_name).st_size, 1024);
}

// A description whose new text does not all reach the disk is reported,
// whether the filter pass or the close after the key wait finds it.
TEST_F(rewrite_dir, full_disk_on_the_description_is_reported) {
  struct {
    std::size_t lines;
    rlim_t cap;
    bool filter_ok;
  } cases[] = {
      // More than a block: the filter pass itself writes and finds the disk full.
      {platform::text_block / 8 + 500, 1024, false},
      // Less than a block: only the close writes, and it finds the disk full.
      {75, 550, true},  // 600 bytes
  };
  for (const auto& c : cases) {
    put_file(diz_name, clean_lines(c.lines));
    ASSERT_TRUE(get_stamp(f_));
    ASSERT_TRUE(copy_pass(f_));
    bool filtered, closed;
    {
      file_size_cap cap(c.cap);
      filtered = !filter_pass(f_, rules_).failed;
      closed = close_diz(f_);
    }
    EXPECT_EQ(filtered, c.filter_ok) << c.lines << " lines";
    EXPECT_FALSE(closed) << c.lines << " lines";
  }
}

TEST_F(rewrite_dir, missing_scratch_leaves_the_description) {
  put_file(diz_name, "Fine tool\r\nPassed by Moth\r\n");
  EXPECT_TRUE(filter_pass(f_, rules_).failed);
  EXPECT_TRUE(close_diz(f_));
  EXPECT_EQ(file_bytes(diz_name), "Fine tool\r\nPassed by Moth\r\n");
}

// What either pass reads is bounded like a description: a work file past
// 64 MiB (here a hole, which costs the disk nothing) is refused before it is
// read, and the file the pass would write keeps what it held.
TEST_F(rewrite_dir, passes_refuse_work_files_past_the_description_bound) {
  put_file(diz_name, "Line\r\n");
  put_file(tmp_name, "");
  ASSERT_EQ(truncate(tmp_name, work_file_max + 1), 0);
  EXPECT_TRUE(filter_pass(f_, rules_).failed);
  EXPECT_EQ(file_bytes(diz_name), "Line\r\n");

  ASSERT_EQ(truncate(diz_name, work_file_max + 1), 0);
  put_file(tmp_name, "earlier copy\r\n");
  EXPECT_FALSE(copy_pass(f_));
  EXPECT_EQ(file_bytes(tmp_name), "earlier copy\r\n");

  ASSERT_EQ(truncate(diz_name, work_file_max), 0);
  EXPECT_TRUE(copy_pass(f_)) << "a description of exactly 64 MiB is taken";
}

}  // namespace
