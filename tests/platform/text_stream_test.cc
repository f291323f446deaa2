#include "platform/text_stream.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/fresh_dir.h"

namespace fs = std::filesystem;
using platform::text_reader;
using platform::text_writer;

namespace {

void put_file(const char* path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string file_bytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Each test works in a fresh directory of its own.
class text_stream : public fresh_dir_test {};

struct read_case {
  const char* name;
  std::string file;
  std::vector<std::string> pieces;
};

std::string n(std::size_t count, char c) { return std::string(count, c); }

// The pieces of one long line without carriage returns (79 bytes each, the
// rest with the line feed), followed by more pieces.
std::vector<std::string> line_pieces(const std::string& line, std::vector<std::string> more) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < line.size(); at += 79) pieces.push_back(line.substr(at, 79));
  pieces.insert(pieces.end(), more.begin(), more.end());
  return pieces;
}

const read_case read_cases[] = {
    {"empty", "", {}},
    {"lines", "ab\ncd\n", {"ab\n", "cd\n"}},
    {"last_line_without_lf", "ab\ncd", {"ab\n", "cd"}},
    {"line_of_78", n(78, 'a') + "\n", {n(78, 'a') + "\n"}},
    {"line_of_79", n(79, 'a') + "\n", {n(79, 'a'), "\n"}},
    {"line_of_80", n(80, 'a') + "\n", {n(79, 'a'), "a\n"}},
    {"cr_not_counted",
     "\r" + n(40, 'a') + "\r" + n(39, 'b') + "\r\r\n",
     {n(40, 'a') + n(39, 'b'), "\n"}},
    {"cr_cr_lf", "ab\r\r\ncd\r\n", {"ab\n", "cd\n"}},
    {"eof_mark_ends_text",
     "ab\n\x1a"
     "cd\n",
     {"ab\n"}},
    {"eof_mark_mid_line",
     "ab\x1a"
     "cd\n",
     {"ab"}},
    {"eof_mark_last_byte", "ab\r\n\x1a", {"ab\n"}},
    {"eof_mark_first_byte",
     "\x1a"
     "ab\n",
     {}},
    {"nul_carried", std::string("a\0b\n\0", 5), {std::string("a\0b\n", 4), std::string(1, '\0')}},
    {"cr_lf_across_block",
     n(511, 'x') + "\r\n" + "y\n",
     {n(79, 'x'), n(79, 'x'), n(79, 'x'), n(79, 'x'), n(79, 'x'), n(79, 'x'), n(37, 'x') + "\n",
      "y\n"}},
    {"eof_mark_in_second_block",
     n(520, 'z') + "\x1a" + "rest\n",
     {n(79, 'z'), n(79, 'z'), n(79, 'z'), n(79, 'z'), n(79, 'z'), n(79, 'z'), n(46, 'z')}},
    // The same at the edge of a host block.
    {"cr_lf_across_host_block", n(platform::text_block - 1, 'x') + "\r\n" + "y\n",
     line_pieces(n(platform::text_block - 1, 'x') + "\n", {"y\n"})},
    {"lone_cr_at_host_block_end", n(platform::text_block - 1, 'x') + "\rb\n",
     line_pieces(n(platform::text_block - 1, 'x') + "b\n", {})},
    {"eof_mark_first_in_second_host_block", n(platform::text_block, 'z') + "\x1a" + "rest\n",
     line_pieces(n(platform::text_block, 'z'), {})},
};

class text_reader_pieces : public text_stream, public ::testing::WithParamInterface<read_case> {};

TEST_P(text_reader_pieces, yields_the_pieces) {
  const read_case& c = GetParam();
  put_file("in.txt", c.file);
  text_reader in;
  ASSERT_TRUE(in.open("in.txt"));
  std::vector<std::string> got;
  char buf[80];
  while (std::size_t len = in.read_piece(buf, 79)) got.emplace_back(buf, len);
  EXPECT_EQ(got, c.pieces);
  EXPECT_EQ(in.read_piece(buf, 79), 0u) << "the text stays ended";
  EXPECT_FALSE(in.failed());
  EXPECT_TRUE(in.close());
}

INSTANTIATE_TEST_SUITE_P(files, text_reader_pieces, ::testing::ValuesIn(read_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct write_case {
  const char* name;
  std::vector<std::string> writes;
  std::string file;
};

const write_case write_cases[] = {
    {"nothing", {}, ""},
    {"lf_becomes_cr_lf_nothing_appended", {"ab\n", "cd"}, "ab\r\ncd"},
    {"empty_lines", {"\n", "\n"}, "\r\n\r\n"},
    {"pieces_join", {n(79, 'a'), "b\n"}, n(79, 'a') + "b\r\n"},
    {"nul_carried", {std::string("a\0b\n", 4)}, std::string("a\0b\r\n", 5)},
    {"lf_ends_first_block", {n(510, 'x'), "\n", "y"}, n(510, 'x') + "\r\ny"},
    {"cr_lf_across_block", {n(511, 'x') + "\n", "y\n"}, n(511, 'x') + "\r\ny\r\n"},
    {"many_blocks", {n(1500, 'q') + "\n"}, n(1500, 'q') + "\r\n"},
    // A line end whose CR fills a host block and whose LF starts the next.
    {"cr_lf_across_host_block",
     {n(platform::text_block - 1, 'x') + "\n", "y"},
     n(platform::text_block - 1, 'x') + "\r\ny"},
    {"lf_ends_host_block",
     {n(platform::text_block - 2, 'x') + "\n", "y"},
     n(platform::text_block - 2, 'x') + "\r\ny"},
};

class text_writer_bytes : public text_stream, public ::testing::WithParamInterface<write_case> {};

TEST_P(text_writer_bytes, writes_the_bytes) {
  const write_case& c = GetParam();
  text_writer out;
  ASSERT_TRUE(out.open("out.txt"));
  for (const std::string& w : c.writes) EXPECT_TRUE(out.write(w.data(), w.size()));
  EXPECT_TRUE(out.close());
  EXPECT_EQ(file_bytes("out.txt"), c.file);
}

INSTANTIATE_TEST_SUITE_P(files, text_writer_bytes, ::testing::ValuesIn(write_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Copying a text whole gives the same file as writing each of its pieces:
// for line ends of every kind, each also where a host block ends.
TEST_F(text_stream, copy_text_writes_what_the_pieces_would) {
  std::vector<std::string> texts = {
      "",
      "plain\r\nlines\r\n",
      "bare\nline feeds\n",
      "a\rlone\r\r\ncarriage\r",
      "cut\x1a after the mark\r\n",
      "\x1a",
      std::string("nul\0bytes\r\n\0", 12),
      "last line without its end",
  };
  for (const char* edge : {"\r\n", "\n", "\r", "\rx", "\r\r\n", "\x1a\n"}) {
    for (std::size_t before : {platform::text_block - 2, platform::text_block - 1,
                               platform::text_block, 3 * platform::text_block - 1}) {
      texts.push_back(n(before, 'x') + edge + "tail\r\n");
    }
  }
  for (const std::string& text : texts) {
    put_file("in.txt", text);
    text_reader in;
    text_writer out;
    ASSERT_TRUE(in.open("in.txt"));
    ASSERT_TRUE(out.open("piecewise.txt"));
    char buf[80];
    while (std::size_t len = in.read_piece(buf, 79)) ASSERT_TRUE(out.write(buf, len));
    ASSERT_TRUE(in.close());
    ASSERT_TRUE(out.close());

    ASSERT_TRUE(in.open("in.txt"));
    ASSERT_TRUE(out.open("whole.txt"));
    EXPECT_TRUE(platform::copy_text(in, out));
    EXPECT_TRUE(in.close());
    EXPECT_TRUE(out.close());
    const std::string whole = file_bytes("whole.txt");
    EXPECT_EQ(whole, file_bytes("piecewise.txt"))
        << "text of " << text.size() << " bytes ending in "
        << ::testing::PrintToString(text.substr(text.size() < 12 ? 0 : text.size() - 12));
  }
}

// A process's own memory file is a regular file whose first block cannot be
// read, which stands in for a disk that fails under a description.
TEST_F(text_stream, read_error_ends_the_text_and_is_reported) {
  text_reader in;
  ASSERT_TRUE(in.open("/proc/self/mem"));
  char buf[80];
  EXPECT_EQ(in.read_piece(buf, 79), 0u);
  EXPECT_TRUE(in.failed());
  EXPECT_FALSE(in.close());
}

TEST_F(text_stream, writer_truncates_in_place) {
  put_file("out.txt", "an older and longer text\r\n");
  ASSERT_EQ(chmod("out.txt", 0604), 0);
  struct stat before;
  ASSERT_EQ(stat("out.txt", &before), 0);

  text_writer out;
  ASSERT_TRUE(out.open("out.txt"));
  ASSERT_TRUE(out.write("new\n", 4));
  ASSERT_TRUE(out.close());

  struct stat after;
  ASSERT_EQ(stat("out.txt", &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0604u);
  EXPECT_EQ(file_bytes("out.txt"), "new\r\n");
}

TEST_F(text_stream, writer_creates_with_umask) {
  for (mode_t mask : {022, 077, 0}) {
    mode_t old = umask(mask);
    text_writer out;
    bool opened = out.open("new.txt");
    umask(old);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(out.close());
    struct stat st;
    ASSERT_EQ(stat("new.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666 & ~mask) << "umask " << std::oct << mask;
    ASSERT_EQ(unlink("new.txt"), 0);
  }
}

TEST_F(text_stream, opens_refuse_symlinks) {
  put_file("victim", "keep me\r\n");
  ASSERT_EQ(symlink("victim", "link"), 0);
  ASSERT_EQ(symlink("absent", "dangling"), 0);

  text_writer out;
  EXPECT_FALSE(out.open("link"));
  EXPECT_FALSE(out.write("x\n", 2));
  EXPECT_FALSE(out.close());
  EXPECT_FALSE(out.open("dangling"));
  text_reader in;
  EXPECT_FALSE(in.open("link"));
  char buf[80];
  EXPECT_EQ(in.read_piece(buf, 79), 0u);
  EXPECT_FALSE(in.close());

  EXPECT_EQ(file_bytes("victim"), "keep me\r\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status("absent")));
}

TEST_F(text_stream, opens_refuse_non_regular_files_without_hanging) {
  ASSERT_EQ(mkdir("dir", 0755), 0);
  ASSERT_EQ(mkfifo("fifo", 0644), 0);
  alarm(10);  // a blocking open of the FIFO would end the test here
  for (const char* path : {"dir", "fifo"}) {
    text_reader in;
    EXPECT_FALSE(in.open(path)) << path;
    text_writer out;
    EXPECT_FALSE(out.open(path)) << path;
  }
  text_reader missing;
  EXPECT_FALSE(missing.open("absent"));
}

// A private file is one regular file of the effective user's under one
// name: a second name, or another owner, is refused by both streams, and a
// new one is made with mode 0600 whatever the umask; an existing one that
// its group or others could read is closed to them when it is written.
TEST_F(text_stream, private_rule_takes_only_the_users_own_single_files) {
  using platform::file_rule;
  put_file("linked", "two names\r\n");
  ASSERT_EQ(link("linked", "other name"), 0);
  text_reader in;
  text_writer out;
  EXPECT_TRUE(in.open("linked"));
  EXPECT_FALSE(in.open("linked", file_rule::private_file));
  EXPECT_FALSE(out.open("linked", file_rule::private_file));
  EXPECT_EQ(file_bytes("linked"), "two names\r\n");

  if (geteuid() == 0) {
    put_file("theirs", "another user's\r\n");
    ASSERT_EQ(chown("theirs", 65534, 65534), 0);
    EXPECT_TRUE(in.open("theirs"));
    EXPECT_FALSE(in.open("theirs", file_rule::private_file));
    EXPECT_FALSE(out.open("theirs", file_rule::private_file));
    EXPECT_EQ(file_bytes("theirs"), "another user's\r\n");
  }

  const mode_t old = umask(0);
  bool created = out.open("new", file_rule::private_file);
  umask(old);
  ASSERT_TRUE(created);
  ASSERT_TRUE(out.close());
  struct stat st;
  ASSERT_EQ(stat("new", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  put_file("readable", "an older text\r\n");
  ASSERT_EQ(chmod("readable", 0744), 0);
  ASSERT_TRUE(out.open("readable", file_rule::private_file));
  ASSERT_TRUE(out.write("new\n", 4));
  ASSERT_TRUE(out.close());
  ASSERT_EQ(stat("readable", &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_EQ(file_bytes("readable"), "new\r\n");
}

// A reader given a bound refuses a larger file before reading any of it,
// however few blocks it takes on the disk, and fails where a file grows past
// the bound while it is read.
TEST_F(text_stream, reader_bound_refuses_larger_files) {
  using platform::file_rule;
  put_file("big", "");
  ASSERT_EQ(truncate("big", 2ll << 30), 0);  // a hole of 2 GiB
  text_reader in;
  EXPECT_FALSE(in.open("big", file_rule::regular, 1 << 20));
  put_file("exact", n(1000, 'x'));
  ASSERT_TRUE(in.open("exact", file_rule::regular, 1000));
  char buf[80];
  while (in.read_piece(buf, 79) > 0) {
  }
  EXPECT_TRUE(in.close());

  put_file("growing", n(100, 'a'));
  ASSERT_TRUE(in.open("growing", file_rule::regular, 1000));
  std::ofstream(std::string("growing"), std::ios::binary | std::ios::app) << n(2000, 'b');
  std::size_t got = 0, piece;
  while ((piece = in.read_piece(buf, 79)) > 0) got += piece;
  EXPECT_TRUE(in.failed());
  EXPECT_FALSE(in.close());
  EXPECT_LE(got, 1000u);
}

}  // namespace
