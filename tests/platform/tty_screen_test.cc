/*
 * Checks the terminal drawing calls against a real terminal emulator and against raw
 * pseudo-terminals. For the first, a list of calls is encoded into an environment variable and
 * this same program is started again in a tmux pane, where a static initialiser decodes and makes
 * the calls; the parent plays the list on a text_screen and compares the two. For the second, the
 * tests read the exact bytes written, to check colour sequences, glyphs and cursor requests. The
 * last test changes the locale variables of its own process and puts them back.
 */
#include "platform/tty_screen.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/screen.h"
#include "platform/text_screen.h"
#include "tests/platform/pty.h"
#include "tests/platform/tmux_pane.h"

namespace {

// One call made both on a terminal and on a text_screen.
struct op {
  char kind;  // m: place the cursor, c: set_colour, w: screen_write,
              // f: another program's text, written past the screen's model
  int a = 0;
  // For m and f, a and b are the column and row counted from 0; for c, a is the colour and b stays
  // 0.
  int b = 0;
  std::string bytes;
};

op place(int x, int y) { return op{'m', x, y, ""}; }
op colour(int c) { return op{'c', c, 0, ""}; }
op text(std::string t) { return op{'w', 0, 0, std::move(t)}; }
// Plain characters that another program writes at (x, y) and that end at
// most at the last column, where the terminal then waits to wrap.
op other_program(int x, int y, std::string t) { return op{'f', x, y, std::move(t)}; }

// Gives one word per call, kind:a:b:hex, with a space after it: place(9, 1) becomes "m:9:1:" and
// text("a\b") becomes "w:0:0:6108". Hex keeps spaces, control codes and bytes of the upper half
// out of the environment variable, and lets decode split the list at white space.
std::string encode(const std::vector<op>& ops) {
  std::string s;
  for (const op& o : ops) {
    s += o.kind;
    s += ":" + std::to_string(o.a) + ":" + std::to_string(o.b) + ":";
    // The bytes are taken as unsigned so that B0h indexes the digits with 11 and 0; a negative
    // char would index before the table.
    for (unsigned char ch : o.bytes) {
      static const char hex[] = "0123456789abcdef";
      s += hex[ch >> 4];
      s += hex[ch & 15];
    }
    s += ' ';
  }
  return s;
}

// Takes only what encode writes and does not check the form; std::stoi throws on a field that is
// no number.
std::vector<op> decode(const std::string& s) {
  std::vector<op> ops;
  std::istringstream in(s);
  for (std::string word; in >> word;) {
    op o;
    o.kind = word[0];
    // The kind is one character and its colon stands at index 1, so the search starts at 2. In
    // "c:140:0:" p1 is 5 and p2 is 7, which gives a = 140, b = 0 and no bytes.
    size_t p1 = word.find(':', 2), p2 = word.find(':', p1 + 1);
    o.a = std::stoi(word.substr(2, p1 - 2));
    o.b = std::stoi(word.substr(p1 + 1, p2 - p1 - 1));
    for (size_t i = p2 + 1; i + 1 < word.size(); i += 2)
      o.bytes += static_cast<char>(std::stoi(word.substr(i, 2), nullptr, 16));
    ops.push_back(o);
  }
  return ops;
}

// Writes straight to the controlling terminal, past the platform calls. A failure ends the process
// with 90 or 91, which the pane's script passes on as its status, so wait_done returns that
// number.
void write_tty(const std::string& bytes) {
  int fd = open("/dev/tty", O_WRONLY | O_NOCTTY);
  if (fd < 0) _exit(90);
  if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) _exit(91);
  close(fd);
}

// Cursor positions in the sequence are row first and count from 1: cup(3, 0) gives row 1, column
// 4.
std::string cup(int x, int y) {
  return "\033[" + std::to_string(y + 1) + ";" + std::to_string(x + 1) + "H";
}

// Started as the program of a tmux pane (DIZSCRUB_TEST_SCREEN_OPS set), the test
// program makes the calls on its terminal and ends before any test runs.
const bool ran_in_pane = [] {
  const char* ops = getenv("DIZSCRUB_TEST_SCREEN_OPS");
  // In an ordinary run the variable is not set, and the tests go on as usual.
  if (!ops) return false;
  for (const op& o : decode(ops)) {
    switch (o.kind) {
      case 'm':
        // The screen code is not told of this move. The cases below place the cursor before their
        // first screen_write, so that write has to start from where the terminal's cursor really
        // is.
        write_tty(cup(o.a, o.b));
        break;
      case 'c':
        platform::set_colour(o.a);
        break;
      case 'w':
        platform::screen_write(o.bytes.c_str());
        break;
      case 'f':
        write_tty(cup(o.a, o.b) + o.bytes);
        break;
    }
  }
  // Leaves without entering main, so no test output reaches the pane and spoils the comparison.
  _exit(0);
}();

// Must treat each kind of call as ran_in_pane does; a kind added to one switch needs its
// counterpart in the other.
void play_on_model(platform::text_screen& model, const std::vector<op>& ops) {
  for (const op& o : ops) {
    switch (o.kind) {
      case 'm':
        model.move_to(o.a, o.b);
        break;
      case 'c':
        model.set_colour(o.a);
        break;
      case 'w':
        model.write(o.bytes.c_str());
        break;
      case 'f':
        // The cells are set directly with attribute 07h, which image_of turns into the terminal's
        // default colours, as the other program sets none.
        for (size_t i = 0; i < o.bytes.size(); ++i)
          model.set_cell(o.a + static_cast<int>(i), o.b,
                         platform::screen_cell{static_cast<unsigned char>(o.bytes[i]), 0x07});
        // Ten characters from column 0 of a ten-column screen give column 10, one past the last,
        // which stands for a terminal waiting to wrap.
        model.move_to(o.a + static_cast<int>(o.bytes.size()), o.b);
        break;
    }
  }
}

std::string self_path() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
  // readlink adds no terminating zero, so the length it returns bounds the string; a failure gives
  // an empty path.
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

struct pane_case {
  // Also becomes the last part of the test's name, so it must be unique and hold only letters,
  // digits and underscores.
  const char* name;
  int cols, rows;
  std::vector<op> ops;
};

void PrintTo(const pane_case& c, std::ostream* os) { *os << c.name; }

class tty_screen_on_a_terminal : public ::testing::TestWithParam<pane_case> {};

TEST_P(tty_screen_on_a_terminal, screen_write_shows_what_the_text_screen_holds) {
  const pane_case& c = GetParam();
  test_support::temp_dir dir;
  // The assignment stands before the command, so the shell sets the variable for that one program.
  // Both the list and the path are quoted against word splitting.
  tmux_test::tmux_pane pane(dir, c.cols, c.rows,
                            "DIZSCRUB_TEST_SCREEN_OPS=" + test_support::shell_quote(encode(c.ops)) +
                                " " + test_support::shell_quote(self_path()));
  // Besides checking the status, this waits until the pane has taken all the output; a capture
  // made earlier could miss some of it.
  ASSERT_EQ(pane.wait_done(), 0);
  // The model gets the same size, and wrapping and scrolling depend on it, so a pane of another
  // size would make the comparison meaningless.
  ASSERT_EQ(pane.size(), std::make_pair(c.cols, c.rows));
  platform::text_screen model(c.cols, c.rows);
  play_on_model(model, c.ops);
  tmux_test::expect_pane_shows(pane, model);
  // tmux only flags that a bell rang, so the model's count is compared as yes or no.
  EXPECT_EQ(pane.rang_bell(), model.bells() > 0);
}

// Colour 7 is left out of the colour case because the comparison reads 07h as the terminal's own
// colours. In the wrapping case, 0x8C is bright red (SGR 91) with blink, and "abc" fills columns 5
// to 7 of the bottom row, so the other five letters need a scroll.
INSTANTIATE_TEST_SUITE_P(
    writes, tty_screen_on_a_terminal,
    ::testing::Values(
        pane_case{"bs_at_column_0_and_elsewhere",
                  12,
                  4,
                  {place(0, 1), text("abc\b\bX"), text("\r\b\bY")}},
        pane_case{"control_codes_and_the_upper_half_as_glyphs",
                  20,
                  3,
                  {place(2, 1), text("\t\x01\x0c\x1b\x7f\x80\xb0\xc4\xdb\xe1\xfe|")}},
        pane_case{"lf_keeps_the_column", 10, 5, {place(3, 0), text("ab\ncd\n\ref")}},
        pane_case{"bel_rings_and_moves_nothing", 10, 3, {place(1, 1), text("a\ab")}},
        pane_case{"filling_the_row_then_cr_lf", 10, 5, {place(0, 0), text("0123456789\r\nnext")}},
        pane_case{"from_the_last_column", 10, 4, {place(9, 1), text("Z\rA")}},
        pane_case{"after_another_program_filled_the_row",
                  10,
                  4,
                  {other_program(0, 1, "xxxxxxxxxx"), text("A")}},
        pane_case{"scrolls_at_the_bottom_in_colour",
                  12,
                  4,
                  {place(0, 3), colour(10), text("one\r\n"), colour(2), text("two\r\nthree")}},
        pane_case{
            "wraps_and_scrolls_at_the_bottom", 8, 4, {place(5, 3), colour(0x8C), text("abcdefgh")}},
        pane_case{"every_colour_and_blink",
                  20,
                  3,
                  {place(0, 0), colour(0),    text("0"), colour(1),    text("1"), colour(2),
                   text("2"),   colour(3),    text("3"), colour(4),    text("4"), colour(5),
                   text("5"),   colour(6),    text("6"), colour(8),    text("8"), colour(9),
                   text("9"),   colour(10),   text("A"), colour(11),   text("B"), colour(12),
                   text("C"),   colour(13),   text("D"), colour(14),   text("E"), colour(15),
                   text("F"),   colour(0x8A), text("b"), colour(0x82), text("g")}}),
    [](const ::testing::TestParamInfo<pane_case>& info) { return std::string(info.param.name); });

// The SGR sequences in bytes, each as its parameter list.
std::vector<std::string> sgr_params(const std::string& bytes) {
  std::vector<std::string> all;
  static const std::regex sgr("\033\\[([0-9;]*)m");
  // Group 1 is the text between the bracket and the m, so a sequence for blinking bright green
  // yields "5;92"; cursor sequences end in another letter and do not match.
  for (std::sregex_iterator i(bytes.begin(), bytes.end(), sgr), end; i != end; ++i)
    all.push_back((*i)[1]);
  return all;
}

// Returns an empty string after two seconds of silence instead of failing, so that the caller's
// comparison reports what is missing.
std::string read_terminal(int master) {
  std::string got;
  char buf[4096];
  // The first bytes may take a moment; once they flow, a pause ends them.
  for (int wait_ms = 2000;; wait_ms = 50) {
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

struct colour_sgr {
  int colour;
  const char* sgr;
};

// The colours as the 16 ANSI colours in PC order, blink as SGR 5; never a
// background or a full reset, which would drop the terminal's own background;
// and after each write the terminal's foreground again, with blink off.
TEST(tty_screen, sets_only_the_foreground_and_blink_and_gives_them_back) {
  // The low four bits choose the colour: 10 is 8 + 2, bright green, so 92. In 0x8A the top bit
  // adds blink, and in 0x72 the background bits are dropped, which leaves plain green, 32.
  const colour_sgr cases[] = {
      {0, "30"},  {1, "34"},  {2, "32"},  {3, "36"},  {4, "31"},      {5, "35"},
      {6, "33"},  {7, "37"},  {8, "90"},  {9, "94"},  {10, "92"},     {11, "96"},
      {12, "91"}, {13, "95"}, {14, "93"}, {15, "97"}, {0x8A, "5;92"}, {0x72, "32"},
  };
  pty_test::pty tty(40, 10);
  platform::tty_screen screen(tty.slave_path(), true);
  for (const colour_sgr& c : cases) {
    screen.set_colour(c.colour);
    screen.write("x");
    const std::vector<std::string> sgr = sgr_params(read_terminal(tty.master()));
    // One sequence sets the colour before the text and one gives it back after. A wrong count
    // stops the test here, since both are indexed next.
    ASSERT_EQ(sgr.size(), 2u) << c.colour;
    EXPECT_EQ(sgr[0], c.sgr) << c.colour;
    // Blink is turned off only where it was turned on: 0x8A ends with "39;25", 0x72 with "39".
    EXPECT_EQ(sgr[1], (c.colour & 0x80) ? "39;25" : "39") << c.colour;
  }
}

TEST(tty_screen, shows_the_pc_glyphs_in_utf8_and_stand_ins_otherwise) {
  pty_test::pty tty(40, 10);
  platform::tty_screen utf8(tty.slave_path(), true);
  // The literal is split because A is a hex digit and would otherwise be read as part of the
  // escape before it.
  utf8.write(
      "\x01\t\xb0"
      "A");
  // Code 09h comes out as its glyph, a circle, and does not move the cursor as a tab.
  EXPECT_EQ(read_terminal(tty.master()), "\u263A\u25CB\u2591A");
  platform::tty_screen other(tty.slave_path(), false);
  other.write(
      "\x01\t\xb0"
      "A");
  // Each glyph outside ASCII becomes one question mark, so the text keeps its width.
  EXPECT_EQ(read_terminal(tty.master()), "???A");
}

TEST(tty_screen, without_a_controlling_terminal_shows_nothing_and_does_not_fail) {
  pty_test::detached_run r = pty_test::run_without_terminal([] {
    platform::set_colour(10);
    platform::screen_write("\r\nnowhere\a\r\n");
  });
  EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 0) << r.status;
  EXPECT_EQ(r.output, "") << "not on standard output or standard error either";
}

// A terminal that never reports its cursor costs one short wait, not one per
// write, and the text still shows.
TEST(tty_screen, draws_without_a_cursor_report_and_asks_only_once) {
  pty_test::pty tty(40, 10);
  pid_t pid = tty.start([] {
    platform::set_colour(10);
    platform::screen_write("\r\nAB");
    platform::screen_write("CD\r\n");
    return 0;
  });
  int status;
  const std::string got = tty.read_until_exit(pid, status);
  EXPECT_EQ(status, 0);
  size_t asks = 0;
  for (size_t at = got.find("\033[6n"); at != std::string::npos; at = got.find("\033[6n", at + 1))
    ++asks;
  // The pseudo-terminal sends no answer to the cursor request, so the second write must remember
  // that the first one went unanswered.
  EXPECT_EQ(asks, 1u);
  // The two texts are looked for separately because colour sequences may stand between them.
  EXPECT_NE(got.find("AB"), std::string::npos) << got;
  EXPECT_NE(got.find("CD"), std::string::npos) << got;
}

// Keys typed ahead are not taken for the terminal's answer: the cursor is not
// asked for, and the keys stay for whoever reads the keyboard next.
TEST(tty_screen, leaves_typeahead_alone) {
  pty_test::pty tty(40, 10);
  // Typed before the child starts, so the key is already waiting when screen_write first looks at
  // the terminal.
  tty.type("k");  // no line end: a half-typed line
  pid_t pid = tty.start([] {
    platform::screen_write("\r\nA");
    termios mode;
    tcgetattr(0, &mode);
    // Without line mode the half-typed line can be read. VMIN 0 with VTIME 10 makes the read give
    // up after one second, so a lost key fails the test instead of hanging it.
    mode.c_lflag &= ~ICANON;
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 10;
    // TCSANOW leaves unread input in place; TCSAFLUSH would throw away the very key the test looks
    // for.
    tcsetattr(0, TCSANOW, &mode);
    char key = 0;
    return read(0, &key, 1) == 1 && key == 'k' ? 0 : 1;
  });
  int status;
  const std::string got = tty.read_until_exit(pid, status);
  EXPECT_EQ(status, 0) << "the key is still there";
  EXPECT_EQ(got.find("\033[6n"), std::string::npos);
  EXPECT_NE(got.find("A"), std::string::npos);
}

struct locale_case {
  // A null pointer in any of the three means that the variable is removed from the environment.
  const char* lc_all;
  const char* lc_ctype;
  const char* lang;
  bool utf8;
};

TEST(tty_screen_locale, follows_lc_all_then_lc_ctype_then_lang) {
  // The first variable that is set decides, even against a later one: LC_ALL "C" beats a UTF-8
  // LANG, and a UTF-8 LC_CTYPE beats LANG "C".
  const locale_case cases[] = {
      {nullptr, nullptr, "en_US.UTF-8", true},
      {nullptr, nullptr, "de_DE.utf8", true},
      {"", "", "C.UTF-8", true},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {"C", nullptr, "en_US.UTF-8", false},
      {nullptr, "POSIX", "en_US.UTF-8", false},
      {nullptr, "fr_FR.UTF-8", "C", true},
      {nullptr, nullptr, nullptr, false},
  };
  const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::string saved[3];
  bool had[3];
  for (int i = 0; i < 3; ++i) {
    const char* v = getenv(names[i]);
    had[i] = v != nullptr;
    // The value is copied because setenv and unsetenv may invalidate the pointer from getenv; had
    // keeps an unset variable apart from an empty one.
    if (v) saved[i] = v;
  }
  for (const locale_case& c : cases) {
    const char* values[] = {c.lc_all, c.lc_ctype, c.lang};
    // Every row sets or removes all three variables, so nothing carries over from the row before.
    for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
    // A failed EXPECT does not leave the function, so the loop runs on and the environment is
    // still restored for the tests that follow.
    EXPECT_EQ(platform::locale_is_utf8(), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  for (int i = 0; i < 3; ++i) had[i] ? setenv(names[i], saved[i].c_str(), 1) : unsetenv(names[i]);
}

}  // namespace
