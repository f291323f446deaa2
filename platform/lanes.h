#pragma once

// Sixteen bytes at a time, as the machine's vector registers take them (the
// compiler falls back to plain words where there are none), for the scans
// over text that look for a few bytes among many.

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

using bytes16 = unsigned char __attribute__((vector_size(16)));

inline bytes16 load16(const void* p) {
  bytes16 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// One bit for each lane that is set, lane 0 lowest.
inline unsigned lane_bits(const bytes16& lanes) {
#if defined(__SSE2__)
  return static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<__m128i>(lanes)));
#else
  unsigned bits = 0;
  for (std::size_t k = 0; k < 16; ++k) bits |= static_cast<unsigned>(lanes[k] >> 7) << k;
  return bits;
#endif
}

}  // namespace platform
