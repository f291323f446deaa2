// dizscrub --help and dizscrub --version through the built program: each only as
// the sole argument, and every other command line still a run over the
// file specification, with stand-in archivers that log what they were given.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "scrub_run.h"
#include "tests/support/files.h"
#include "tests/support/shell.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;
using test_support::write_script;

namespace {

class info_option : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(drive_ / "dos");
    fs::create_directories(area_);
    // The extractor logs the archive it was given and leaves no description,
    // so the adder never runs.
    write_script(drive_ / "dos/pkunzip.exe", "printf '%s\\n' \"$2\" >> '" + log_ + "'\n");
    write_script(drive_ / "dos/pkzip.exe", "echo adder >> '" + log_ + "'\n");
  }

  e2e::run_result dizscrub(const std::vector<std::string>& args) {
    return e2e::run_scrub(area_, args, drive_.path());
  }

  temp_dir drive_;
  temp_dir dir_;
  const std::string area_ = dir_ / "area";
  const std::string log_ = drive_ / "log";
};

TEST_F(info_option, help_prints_a_usage_and_runs_nothing) {
  const e2e::run_result r = dizscrub({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output.rfind("Usage: dizscrub FILESPEC\n", 0), 0u) << r.output;
  EXPECT_NE(r.output.find("dizscrub(1)"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find('\r'), std::string::npos) << "lines end in bare line feeds";
  EXPECT_EQ(r.output.back(), '\n');
  EXPECT_FALSE(fs::exists(log_)) << read_file(log_);
  EXPECT_TRUE(fs::is_empty(area_)) << "no work file is made";
}

// Every program's --help fits a terminal of 80 columns.
TEST(help_text, every_line_fits_79_columns) {
  for (const std::string& program :
       {std::string(DIZSCRUB_BIN), DIZSCRUB_LIBEXEC "/dos/pkunzip.exe"s,
        DIZSCRUB_LIBEXEC "/dos/pkzip.exe"s}) {
    const std::string help =
        test_support::capture_output(test_support::shell_quote(program) + " --help");
    EXPECT_NE(help.find("\n"), std::string::npos) << program;
    for (std::size_t at = 0, lf; at < help.size(); at = lf + 1) {
      lf = help.find('\n', at);
      if (lf == std::string::npos) lf = help.size();
      EXPECT_LE(lf - at, 79u) << program << ": " << help.substr(at, lf - at);
    }
  }
}

TEST_F(info_option, version_prints_the_project_version_and_runs_nothing) {
  const e2e::run_result r = dizscrub({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "dizscrub " DIZSCRUB_VERSION "\n");
  EXPECT_TRUE(std::regex_match(DIZSCRUB_VERSION, std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)")));
  EXPECT_FALSE(fs::exists(log_)) << read_file(log_);
  EXPECT_TRUE(fs::is_empty(area_));
}

TEST_F(info_option, an_answer_that_cannot_be_written_ends_with_1) {
  for (const char* option : {"--help", "--version"}) {
    EXPECT_EQ(test_support::run_shell(test_support::shell_quote(DIZSCRUB_BIN) + " " + option +
                                      " >/dev/full 2>/dev/null"),
              1)
        << option;
  }
}

// Command lines that are not an option by themselves: the first argument is
// the file specification, matched (without regard to case) against an
// archive of the same name in the area.
struct filespec_case {
  const char* name;
  std::vector<std::string> args;
  const char* archive;  // the one archive in the area, which must be visited
};

void PrintTo(const filespec_case& c, std::ostream* os) { *os << c.name; }

class info_option_not_alone : public info_option,
                              public ::testing::WithParamInterface<filespec_case> {};

TEST_P(info_option_not_alone, first_argument_is_the_file_specification) {
  const filespec_case& c = GetParam();
  write_file(area_ + "/" + c.archive, "not really an archive");
  const e2e::run_result r = dizscrub(c.args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "") << "neither the usage nor the version";
  EXPECT_EQ(read_file(log_), std::string(c.archive) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    command_lines, info_option_not_alone,
    ::testing::Values(filespec_case{"help_before_another", {"--help", "x"}, "--help"},
                      filespec_case{"version_before_another", {"--version", "x"}, "--version"},
                      filespec_case{"help_after_a_filespec", {"*.ZIP", "--help"}, "A.ZIP"},
                      filespec_case{"help_in_capitals", {"--HELP"}, "--help"},
                      filespec_case{"version_abbreviated", {"--vers"}, "--vers"},
                      filespec_case{"short_help", {"-h"}, "-h"}),
    [](const ::testing::TestParamInfo<filespec_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
