// The built program on a real terminal: a tmux pane of a fixed size, read
// back cell by cell and set beside the text screen model given the same
// output.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/credits.h"
#include "platform/text_screen.h"
#include "tests/platform/tmux_pane.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"

using test_support::read_file;
using test_support::shell_quote;
using test_support::temp_dir;
using tmux_test::row_text;
using tmux_test::tmux_pane;

namespace {

const char usage_shown[] =
    "ERROR!!  You forgot to specifiy the filespec.\r\n"
    "I.E. SCRUB *.ZiP\r\n";

struct terminal_case {
  const char* name;
  int cols, rows;
  std::string shell_before;  // shell commands run before dizscrub
  std::string shown_before;  // what they leave on the screen, as the model writes it
  unsigned char start_attr;  // the terminal's colours when dizscrub starts
  std::vector<std::string> args;
  const char* stdout_to;  // a redirection of standard output, or nullptr
  int status;
  bool bell;
  int title_row;  // where "Tag scrubber" lands on an 80-column pane; -1 not checked
};

std::string lines(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += "line " + std::to_string(i) + "\r\n";
  return s;
}

void PrintTo(const terminal_case& c, std::ostream* os) { *os << c.name; }

class console_on_terminal : public ::testing::TestWithParam<terminal_case> {};

TEST_P(console_on_terminal, shows_what_the_text_screen_shows) {
  const terminal_case& c = GetParam();
  temp_dir dir;
  const std::string area = dir / "area";
  const std::string drive = dir / "drive";
  std::filesystem::create_directories(area);
  std::filesystem::create_directories(drive + "/dos");
  // Archivers that are there to run, so that the run is not refused; no
  // archive is found for them.
  for (const char* program : {"/dos/pkunzip.exe", "/dos/pkzip.exe"})
    test_support::write_script(drive + program, "exit 3\n");

  std::string command = shell_quote(DIZSCRUB_BIN);
  for (const std::string& a : c.args) command += " " + shell_quote(a);
  if (c.stdout_to) {
    command +=
        " > " + shell_quote(c.stdout_to[0] == '/' ? std::string(c.stdout_to) : dir / c.stdout_to);
  }
  // After dizscrub the shell goes on writing in the terminal's own colours.
  const std::string script = "cd " + shell_quote(area) +
                             "\nexport DIZSCRUB_DRIVE=" + shell_quote(drive) + "\n" +
                             c.shell_before + "\n" + command + "\nrc=$?\nprintf '$ '\n(exit $rc)";
  tmux_pane pane(dir, c.cols, c.rows, script);
  ASSERT_EQ(pane.wait_done(), c.status);
  ASSERT_EQ(pane.size(), std::make_pair(c.cols, c.rows));

  platform::text_screen model(c.cols, c.rows);
  model.set_attr(c.start_attr);
  model.write(c.shown_before.c_str());
  write_credits(model);
  model.set_attr(c.start_attr);
  model.write("$ ");
  tmux_test::expect_pane_shows(pane, model);

  EXPECT_EQ(pane.rang_bell(), c.bell) << "the tone rings the terminal's bell";
  if (c.stdout_to && c.stdout_to[0] != '/') {
    EXPECT_EQ(read_file(dir / c.stdout_to), usage_shown);
  }
  EXPECT_TRUE(std::filesystem::is_empty(area));

  if (c.title_row >= 0) {
    // The rows and colours of the credits, told apart from the model.
    const tmux_test::pane_image shown = pane.capture();
    struct row {
      int offset;
      const char* text;
      int fg;
    };
    const row expected[] = {
        {-1, "", 39},
        {0, "Tag scrubber 1.0 by Vex Harrow [KrYo/VRM]", 92},
        {1, "This will take out all group tags on file_id.diz's, while", 32},
        {2, "not changing the date.", 90},
        {3, nullptr, 90},
        {4, "", 39},
        {5, nullptr, 32},
        {6, "Peace, love, dope.", 92},
        {7, "KrYo '95", 92},
        {8, "$", 39},
    };
    for (const row& r : expected) {
      const auto& cells = shown[static_cast<size_t>(c.title_row + r.offset)];
      const std::string text = row_text(cells);
      if (r.text) {
        EXPECT_EQ(text, r.text) << "row " << c.title_row + r.offset;
      } else {
        EXPECT_FALSE(text.empty());
      }
      for (size_t x = 0; x < text.size(); ++x) {
        if (cells[x].ch != " ") {
          ASSERT_EQ(cells[x].fg, r.fg) << "row " << c.title_row + r.offset << " column " << x;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    runs, console_on_terminal,
    ::testing::Values(
        // A run over nothing: only the credits.
        terminal_case{"normal_path", 80, 25, "", "", 0x07, {"*.NONE"}, nullptr, 0, false, 1},
        // The usage lines, one empty row, the credits.
        terminal_case{"usage_message", 80, 25, "", usage_shown, 0x07, {}, nullptr, 255, true, 3},
        // The message goes to the file when dizscrub ends; the screen shows the
        // credits only.
        terminal_case{"usage_redirected", 80, 25, "", "", 0x07, {}, "out", 255, true, 1},
        // Nothing of the message shows anywhere; tone and credits as usual.
        terminal_case{"usage_to_dev_null", 80, 25, "", "", 0x07, {}, "/dev/null", 255, true, 1},
        // Every line feed on the bottom row scrolls the screen.
        terminal_case{"scrolls_at_the_bottom",
                      80,
                      25,
                      "printf 'line %d\\n' $(seq 21)",
                      lines(21),
                      0x07,
                      {"*.NONE"},
                      nullptr,
                      0,
                      false,
                      16},
        // Credits on a background the terminal was already drawing in keep it.
        terminal_case{"keeps_the_background",
                      80,
                      25,
                      "printf '\\033[44m'",
                      "",
                      0x17,
                      {"*.NONE"},
                      nullptr,
                      0,
                      false,
                      1},
        // Rows longer than the pane wrap to the next row.
        terminal_case{
            "wraps_on_a_narrow_pane", 40, 25, "", "", 0x07, {"*.NONE"}, nullptr, 0, false, -1},
        // A row exactly as wide as the pane fills it; the CR LF that follows
        // leaves the next row empty, as on the text screen.
        terminal_case{
            "fills_the_row_exactly", 18, 30, "", "", 0x07, {"*.NONE"}, nullptr, 0, false, -1},
        terminal_case{"wraps_and_scrolls_at_the_bottom",
                      30,
                      12,
                      "printf 'line %d\\n' $(seq 8)",
                      lines(8) + usage_shown,
                      0x07,
                      {},
                      nullptr,
                      255,
                      true,
                      -1}),
    [](const ::testing::TestParamInfo<terminal_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
