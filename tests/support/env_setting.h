#pragma once

#include <stdlib.h>

#include <string>

namespace test_support {

// Sets an environment variable for as long as it lives; the programs the
// test runs inherit it.
class env_setting {
 public:
  env_setting(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~env_setting() { unsetenv(name_); }
  env_setting(const env_setting&) = delete;
  env_setting& operator=(const env_setting&) = delete;

 private:
  const char* name_;
};

}  // namespace test_support
