#pragma once

// The data of a member, unpacked from the archive: from every method that
// has a decoder (stored, deflated, and the early archivers' shrunk, reduced
// and imploded), never encrypted.

#include <cstdint>
#include <memory>
#include <string>

#include "decoders/decoder.h"
#include "zip_reader.h"

namespace archiver {
class temp_file;
}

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

// The member's bytes as they were before packing, with the size and the
// CRC checked at the end. A method that allows more than one reading of
// its data is decoded whole, into a file that can be rewound, with the
// first reading and then, only where that one fails, with the others.
class unpacker {
 public:
  unpacker(const reader& r, const member& m);
  unpacker(const unpacker&) = delete;
  unpacker& operator=(const unpacker&) = delete;
  ~unpacker();

  // Up to `len` bytes; 0 once all are out and found sound. A member with
  // more than one reading is first decoded whole into a file without a
  // name in the current directory, and given out from there.
  std::size_t read(unsigned char* out, std::size_t len);

  // Writes all of the member's bytes to `fd`, an empty file, from its
  // start, and gives their number; `fd` is where the readings are tried.
  std::uint64_t write_to(int fd);

 private:
  class pass;
  void decode_whole(int fd);

  const reader& r_;
  const member& m_;
  std::string where_;
  packing packing_;
  unsigned readings_ = 1;
  std::unique_ptr<pass> pass_;                  // decoding as the bytes are asked for
  std::unique_ptr<archiver::temp_file> whole_;  // or what was decoded beforehand
  std::uint64_t whole_at_ = 0;                  // the next byte of it to give out
};

}  // namespace zip
