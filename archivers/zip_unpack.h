#pragma once

// The data of a member, unpacked from the archive: from every method that
// has a decoder (stored, deflated, and the early archivers' shrunk, reduced
// and imploded), never encrypted.

#include <cstdint>
#include <memory>
#include <string>

#include "decoders/decoder.h"
#include "zip_reader.h"

namespace zip {

// Throws unless the member's data is in a method with a decoder and not
// encrypted.
void check_unpackable(const reader& r, const member& m);

// The member's packed data, read from the archive.
class member_source final : public packed_source {
 public:
  member_source(const reader& r, const member& m) : r_(r), m_(m) {}
  std::size_t read(unsigned char* buf, std::size_t len) override;

 private:
  const reader& r_;
  const member& m_;
  std::uint64_t pos_ = 0;  // next byte of packed data to read
};

// The member's bytes as they were before packing, a buffer at a time, with
// the size and the CRC checked at the end.
class unpacker {
 public:
  unpacker(const reader& r, const member& m);
  unpacker(const unpacker&) = delete;
  unpacker& operator=(const unpacker&) = delete;
  ~unpacker();

  // Up to `len` bytes; 0 once all are out and found sound.
  std::size_t read(unsigned char* out, std::size_t len);

 private:
  unsigned choose_reading(const packing& p, unsigned readings) const;

  const reader& r_;
  const member& m_;
  std::string where_;
  member_source in_;
  std::unique_ptr<decoder> decoder_;
  std::uint64_t out_len_ = 0;  // bytes given out so far
  std::uint32_t crc_ = 0;
  bool done_ = false;
};

}  // namespace zip
