/*
 * Reads a whole open file in 64 KiB pieces, taking its CRC-32 and size, and hands it on stored or
 * deflated. pack and measure_deflated share one loop and differ only in the sink that gets the
 * packed pieces, so a measurement matches what packing the same input would write. Each function
 * seeks to the start first and leaves the descriptor's position moved.
 */
#include "zip_pack.h"

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <string>

#include "byte_block.h"
#include "copy_range.h"
#include "failure.h"
#include "input_files.h"
#include "zip_format.h"

namespace zip {

using archiver::failure;

namespace {

constexpr std::size_t chunk = 64 * 1024;

// Reads up to `len` bytes of `in` from its current position.
std::size_t read_some(int in, unsigned char* out, std::size_t len) {
  for (;;) {
    ssize_t n = ::read(in, out, len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) archiver::fail_errno("cannot read the description");
    return static_cast<std::size_t>(n);
  }
}

}  // namespace

namespace {

// Packs everything `in` holds, from its start, giving each piece of packed
// data to `sink` in order.
template <class Sink>
packed pack_into(int in, std::uint16_t method, Sink sink) {
  packed p;
  p.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  archiver::byte_block buf(chunk), zbuf(method == method_deflated ? chunk : 0);
  z_stream z{};
  // Negative window bits give raw deflate data without the zlib header and trailer, the form a ZIP
  // member holds.
  if (method == method_deflated && deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS,
                                                8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw failure("cannot start deflating");
  // Stands after deflateInit2 has succeeded, so deflateEnd also runs when the sink or a read
  // throws, and is skipped for a stored member.
  struct ender {
    z_stream& z;
    bool on;
    ~ender() {
      if (on) deflateEnd(&z);
    }
  } end{z, method == method_deflated};
  if (lseek(in, 0, SEEK_SET) < 0) archiver::fail_errno("cannot read the description");
  for (;;) {
    std::size_t n = read_some(in, buf.data(), buf.size());
    p.usize += n;
    if (p.usize > archiver::max_description_size)
      throw failure("the description grew beyond " +
                    std::to_string(archiver::max_description_size) + " bytes while it was read");
    p.crc = static_cast<std::uint32_t>(crc32(p.crc, buf.data(), static_cast<uInt>(n)));
    if (method == method_stored) {
      sink(buf.data(), n, p.csize);
      p.csize += n;
      if (n == 0) break;
      continue;
    }
    z.next_in = buf.data();
    z.avail_in = static_cast<uInt>(n);
    // The empty read at the end of the file brings Z_FINISH, so even an empty input yields a
    // complete deflate stream.
    const int flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full output buffer may mean that more is waiting, so deflate runs again until it leaves
    // room. If nothing was waiting, it makes no progress and the sink gets a piece of length 0.
    do {
      z.next_out = zbuf.data();
      z.avail_out = static_cast<uInt>(zbuf.size());
      rc = deflate(&z, flush);
      if (rc == Z_STREAM_ERROR) throw failure("deflate failed");
      std::size_t have = zbuf.size() - z.avail_out;
      sink(zbuf.data(), have, p.csize);
      p.csize += have;
    } while (z.avail_out == 0);
    if (n == 0) {
      if (rc != Z_STREAM_END) throw failure("deflate did not finish");
      break;
    }
  }
  return p;
}

}  // namespace

packed pack(int in, std::uint16_t method, int out, std::uint64_t out_pos) {
  return pack_into(in, method, [&](const unsigned char* data, std::size_t len, std::uint64_t at) {
    archiver::write_at(out, data, len, out_pos + at);
  });
}

packed measure_deflated(int in) {
  return pack_into(in, method_deflated, [](const unsigned char*, std::size_t, std::uint64_t) {});
}

packed measure(int in) {
  packed p;
  p.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  archiver::byte_block buf(chunk);
  if (lseek(in, 0, SEEK_SET) < 0) archiver::fail_errno("cannot read the description");
  while (std::size_t n = read_some(in, buf.data(), buf.size())) {
    p.usize += n;
    // Stops without throwing, leaving usize above the limit and a CRC that lacks this piece; a
    // caller has to check usize before using the rest.
    if (p.usize > archiver::max_description_size) break;
    p.crc = static_cast<std::uint32_t>(crc32(p.crc, buf.data(), static_cast<uInt>(n)));
  }
  p.csize = p.usize;
  return p;
}

}  // namespace zip
