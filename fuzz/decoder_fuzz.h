#pragma once

// The body of the decoders' fuzz targets. The input is two bytes of
// parameters, then the packed data:
//
//   byte 0: the method's variant (reduce: the factor), and the flag bits
//   byte 1: the stated size, in steps of 1 KiB (up to 255 KiB)
//
// Whatever the bytes, the decoder ends within its bounds: no crash, no
// hang, at most the stated size out, exactly that unless it throws
// zip::damaged; the packed data is never asked for again once it ended.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "archivers/decoders/decoder.h"
#include "fuzz/fault.h"

namespace fuzz {

class packed_bytes final : public zip::packed_source {
 public:
  packed_bytes(const std::uint8_t* data, std::size_t size, const char* target)
      : data_(data), size_(size), target_(target) {}
  std::size_t read(unsigned char* buf, std::size_t len) override {
    if (ended_) fault(target_, "asked for packed data after its end");
    std::size_t n = len < size_ - at_ ? len : size_ - at_;
    for (std::size_t i = 0; i < n; ++i) buf[i] = data_[at_ + i];
    at_ += n;
    ended_ = n == 0 && len > 0;
    return n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_, at_ = 0;
  bool ended_ = false;
  const char* target_;
};

inline int run_decoder(const char* target, std::uint16_t method, std::uint16_t flags,
                       const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint64_t usize = std::uint64_t{data[1]} * 1024 + data[0] % 7;
  packed_bytes in(data + 2, size - 2, target);
  zip::packing p{.method = method,
                 .flags = flags,
                 .usize = usize,
                 .reading = static_cast<unsigned>(data[0] >> 7)};
  std::uint64_t out = 0;
  try {
    std::unique_ptr<zip::decoder> d = zip::find_method(method)->make(in, p);
    unsigned char buf[1000];
    while (std::size_t n = d->read(buf, sizeof buf)) {
      out += n;
      if (out > usize) fault(target, "more than the stated size");
    }
    if (out != usize) fault(target, "ended before the stated size without a word");
  } catch (const zip::damaged&) {
  }
  return 0;
}

}  // namespace fuzz
