// Stored: the member's data as it is.

#include <algorithm>

#include "decoder.h"

namespace zip {

namespace {

class store final : public decoder {
 public:
  explicit store(packed_source& in) : in_(in) {}
  std::size_t read(unsigned char* out, std::size_t len) override { return in_.read(out, len); }

 private:
  packed_source& in_;
};

}  // namespace

std::unique_ptr<decoder> make_store(packed_source& in, const packing&) {
  return std::make_unique<store>(in);
}

}  // namespace zip
