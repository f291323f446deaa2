// The packing methods a member may name, and the decoder of each one that
// the extractor handles. A new method is a file of its own and a row here.

#include <algorithm>
#include <iterator>

#include "decoder.h"

namespace zip {

std::unique_ptr<decoder> make_store(packed_source& in, const packing& p);
std::unique_ptr<decoder> make_unshrink(packed_source& in, const packing& p);
std::unique_ptr<decoder> make_unreduce(packed_source& in, const packing& p);
std::unique_ptr<decoder> make_explode(packed_source& in, const packing& p);
unsigned explode_readings(const packing& p);
std::unique_ptr<decoder> make_inflate(packed_source& in, const packing& p);

namespace {

constexpr method_info methods[] = {
    {0, "stored", make_store},
    {1, "shrunk", make_unshrink},
    {2, "reduced with factor 1", make_unreduce},
    {3, "reduced with factor 2", make_unreduce},
    {4, "reduced with factor 3", make_unreduce},
    {5, "reduced with factor 4", make_unreduce},
    // Flag bits 1 and 2: the size of the window, and the literal tree.
    {6, "imploded", make_explode, explode_readings, 0x0006},
    {7, "tokenized", nullptr},
    {8, "deflated", make_inflate},
    {9, "Deflate64", nullptr},
    {10, "TERSE (old)", nullptr},
    {12, "bzip2", nullptr},
    {14, "LZMA", nullptr},
    {16, "CMPSC", nullptr},
    {18, "TERSE (new)", nullptr},
    {19, "LZ77", nullptr},
    {20, "Zstandard (old number)", nullptr},
    {93, "Zstandard", nullptr},
    {94, "MP3", nullptr},
    {95, "XZ", nullptr},
    {96, "JPEG", nullptr},
    {97, "WavPack", nullptr},
    {98, "PPMd", nullptr},
    {99, "AES-encrypted", nullptr},
};

}  // namespace

const method_info* find_method(std::uint16_t method) {
  auto it = std::find_if(std::begin(methods), std::end(methods),
                         [&](const method_info& m) { return m.method == method; });
  return it == std::end(methods) ? nullptr : it;
}

std::string method_words(std::uint16_t method) {
  const method_info* m = find_method(method);
  std::string words = "method " + std::to_string(method);
  if (m) words += std::string(" (") + m->name + ")";
  return words;
}

}  // namespace zip
