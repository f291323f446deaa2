// The reduced members' decoder on arbitrary packed data, each factor as
// byte 0 says; see decoder_fuzz.h.

#include "fuzz/decoder_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::keep_fault_channel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::uint16_t method = size ? static_cast<std::uint16_t>(2 + (data[0] >> 3) % 4) : 2;
  return fuzz::run_decoder("unreduce_fuzz", method, 0, data, size);
}
