// The imploded members' decoder on arbitrary packed data, with the window
// and tree flags that byte 0 gives (bits 1 and 2, and bit 13 that real
// archives set) and either reading of the shortest match (bit 7); see
// decoder_fuzz.h.

#include "fuzz/decoder_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::keep_fault_channel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t flags =
      size ? static_cast<std::uint16_t>((data[0] & 6) | (data[0] & 8) << 10) : 0;
  return fuzz::run_decoder("explode_fuzz", 6, flags, data, size);
}
