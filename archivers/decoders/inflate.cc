// Deflated: zlib's inflate on the raw stream. The stream carries its own
// end, which must fall exactly at the end of the packed data.

#include <zlib.h>

#include <algorithm>
#include <array>

#include "decoder.h"

namespace zip {

namespace {

// Holds zlib's state between reads, so one stream can be drained in pieces of any size. It is not
// copied because zlib's internal state points back at its z_stream.
class inflater final : public decoder {
 public:
  explicit inflater(packed_source& in) : in_(in) {
    // Negative window bits select raw deflate, with no zlib header or checksum.
    if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::runtime_error("cannot start inflating");
  }
  ~inflater() override { inflateEnd(&z_); }
  inflater(const inflater&) = delete;
  inflater& operator=(const inflater&) = delete;

  std::size_t read(unsigned char* out, std::size_t len) override {
    if (ended_ || len == 0) return 0;
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(len, 1u << 30));
    int rc = Z_OK;
    while (z_.avail_out > 0 && rc != Z_STREAM_END) {
      if (z_.avail_in == 0 && !in_done_) {
        std::size_t n = in_.read(buf_.data(), buf_.size());
        in_done_ = n == 0;
        z_.next_in = buf_.data();
        z_.avail_in = static_cast<uInt>(n);
      }
      rc = inflate(&z_, Z_NO_FLUSH);
      // Z_BUF_ERROR only means no progress was possible; it is fatal once the source is dry too,
      // otherwise the loop refills and goes on.
      if (rc == Z_BUF_ERROR && z_.avail_in == 0 && in_done_)
        throw damaged("the deflated stream ends early");
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        throw damaged(z_.msg ? z_.msg : "inflate failed");
    }
    // If the last byte exactly fills `out`, the end code may still be unread. The next call then
    // meets it and returns 0, so the check for trailing bytes needs a caller that reads until 0.
    if (rc == Z_STREAM_END) {
      ended_ = true;
      unsigned char more;
      if (z_.avail_in != 0 || (!in_done_ && in_.read(&more, 1) != 0))
        throw damaged("bytes after the end of the deflated stream");
    }
    return len - z_.avail_out;
  }

 private:
  packed_source& in_;
  z_stream z_{};
  bool in_done_ = false, ended_ = false;
  std::array<unsigned char, 64 * 1024> buf_;
};

}  // namespace

std::unique_ptr<decoder> make_inflate(packed_source& in, const packing&) {
  return std::make_unique<inflater>(in);
}

}  // namespace zip
