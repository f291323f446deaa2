#pragma once

// What libzip makes of an archive: a reader that owes nothing to the
// archivers, for the archive target to check them against. Kept apart
// because libzip's C names clash with the archivers' namespace.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

class libzip_view {
 public:
  libzip_view();
  libzip_view(const libzip_view&) = delete;
  libzip_view& operator=(const libzip_view&) = delete;
  ~libzip_view();

  // Opens the archive held in `archive` (copied), as libzip opens it for
  // reading without its stricter consistency checks.
  bool open(std::string_view archive);

  std::size_t count() const;
  // The members' names as stored; libzip gives them only up to a NUL.
  std::vector<std::string> names() const;
  // The member's data, or nothing when libzip cannot read it whole with
  // its CRC, or it is larger than `max` bytes.
  std::optional<std::string> data(std::size_t index, std::uint64_t max) const;

 private:
  struct impl;
  std::unique_ptr<impl> impl_;
};

}  // namespace fuzz
