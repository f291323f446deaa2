#pragma once

// Local time set for this process and the programs it starts, for as long
// as the object lives; the time zone it had comes back afterwards.

#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

namespace test_support {

class local_time_zone {
 public:
  explicit local_time_zone(const char* tz) {
    if (const char* now = getenv("TZ")) saved_ = now;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~local_time_zone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  local_time_zone(const local_time_zone&) = delete;
  local_time_zone& operator=(const local_time_zone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace test_support
