// The shrunk members' decoder on arbitrary packed data; see decoder_fuzz.h.

#include "fuzz/decoder_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::keep_fault_channel();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz::run_decoder("unshrink_fuzz", 1, 0, data, size);
}
