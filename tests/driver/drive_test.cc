#include "driver/drive.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

namespace {

// Sets or clears the drive setting for one test and puts it back after.
class drive_setting : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("DIZSCRUB_DRIVE");
    had_ = old != nullptr;
    if (had_) old_ = old;
  }
  void TearDown() override {
    if (had_)
      setenv("DIZSCRUB_DRIVE", old_.c_str(), 1);
    else
      unsetenv("DIZSCRUB_DRIVE");
  }
  bool had_ = false;
  std::string old_;
};

TEST_F(drive_setting, setting_names_the_root) {
  setenv("DIZSCRUB_DRIVE", "/srv/drive", 1);
  EXPECT_EQ(drive_root(), "/srv/drive");
  EXPECT_EQ(on_drive(*drive_root(), "\\dos\\pkunzip.exe"), "/srv/drive/dos/pkunzip.exe");
  EXPECT_EQ(on_drive("/srv/drive/", "\\dos\\pkzip.exe"), "/srv/drive/dos/pkzip.exe");
  EXPECT_EQ(on_drive("/", "\\dos\\pkzip.exe"), "/dos/pkzip.exe");
}

TEST_F(drive_setting, unset_or_empty_means_the_shipped_folder) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  std::string exe(self, static_cast<std::size_t>(n));
  std::string expected = exe.substr(0, exe.rfind('/')) + "/../libexec/dizscrub";
  unsetenv("DIZSCRUB_DRIVE");
  EXPECT_EQ(drive_root(), expected);
  setenv("DIZSCRUB_DRIVE", "", 1);
  EXPECT_EQ(drive_root(), expected);
}

// Without the setting the root comes from the program's own path; when that
// can't be read there is no root at all, never one relative to the file area.
TEST(drive_root_from, program_path_or_nothing) {
  struct root_case {
    const char* setting;
    std::optional<std::string> program;
    std::optional<std::string> root;
  } cases[] = {
      {"/srv/drive", std::nullopt, "/srv/drive"},
      {nullptr, "/usr/local/bin/dizscrub", "/usr/local/bin/../libexec/dizscrub"},
      {"", "/opt/bbs/bin/dizscrub", "/opt/bbs/bin/../libexec/dizscrub"},
      {nullptr, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {nullptr, "dizscrub", std::nullopt},
      {nullptr, "", std::nullopt},
  };
  for (const root_case& c : cases) {
    SCOPED_TRACE(std::string(c.setting ? c.setting : "(unset)") + " " + c.program.value_or("-"));
    EXPECT_EQ(drive_root_from(c.setting, c.program), c.root);
  }
}

}  // namespace
