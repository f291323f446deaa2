#pragma once

// The data of a new member, packed for the archive from a file: stored or
// deflated.

#include <cstdint>

namespace zip {

// What packing gave.
struct packed {
  std::uint32_t crc = 0;
  std::uint64_t csize = 0;
  std::uint64_t usize = 0;
};

// Packs everything `in` holds, from its start, with the method (stored or
// deflated), writing it to `out` from `out_pos`.
packed pack(int in, std::uint16_t method, int out, std::uint64_t out_pos);

// The CRC and size of everything `in` holds, from its start.
packed measure(int in);

// What deflating everything `in` holds would give, nothing written.
packed measure_deflated(int in);

}  // namespace zip
