#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

// A test that runs in a fresh current directory of its own, removed with
// everything in it afterwards; the work files have fixed names there. An
// alarm a test set as a guard against a hang is cancelled at the end.
class fresh_dir_test : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/dizscrub-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    alarm(0);
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }

  std::filesystem::path dir_, old_;
};
