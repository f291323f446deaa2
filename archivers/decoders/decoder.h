#pragma once

// One room per packing method. A decoder takes a member's packed bytes and
// gives back the bytes as they were; the unpacker around it checks the size
// and the CRC. Each decoder keeps a fixed amount of memory whatever the
// member says, gives at most the member's stated size, and never asks for
// more than the member's packed data. Packed data that ends before the
// stated size, or goes on a byte or more after it, is damaged.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace zip {

// The packed bytes of one member, in order.
class packed_source {
 public:
  virtual ~packed_source() = default;
  // Up to `len` bytes; 0 once the packed data is used up.
  virtual std::size_t read(unsigned char* buf, std::size_t len) = 0;
};

// Packed data that its method cannot have made. The text says what was
// wrong; the unpacker reports it as damaged data.
class damaged : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What a decoder needs to know of its member.
struct packing {
  std::uint16_t method = 0;
  std::uint16_t flags = 0;  // the general-purpose flags of the central record
  std::uint64_t usize = 0;  // the stated size: the data ends there
  unsigned reading = 0;     // which of the method's readings to use
};

class decoder {
 public:
  virtual ~decoder() = default;
  // Up to `len` bytes of the member's data; 0 at its end. Throws damaged.
  virtual std::size_t read(unsigned char* out, std::size_t len) = 0;
};

using make_decoder = std::unique_ptr<decoder> (*)(packed_source& in, const packing& p);

// A packing method: its number, its name, and its decoder where there is one.
struct method_info {
  std::uint16_t method;
  const char* name;
  make_decoder make;  // null: not handled
  // How many readings of the packed data the method allows: old archivers
  // disagreed on some parameters, and the CRC tells which was meant. Null
  // for one.
  unsigned (*readings)(const packing& p) = nullptr;
  // The general-purpose flag bits that change how the decoder reads the
  // data. The extractor decodes by the central record's flags, while the
  // adder keeps the local header: the two must agree on these.
  std::uint16_t flag_bits = 0;
};

// The method's entry, or null for a method with no known name.
const method_info* find_method(std::uint16_t method);

// "method N (name)", or "method N" for one with no known name.
std::string method_words(std::uint16_t method);

}  // namespace zip
