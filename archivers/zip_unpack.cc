#include "zip_unpack.h"

#include <zlib.h>

#include <algorithm>

#include "byte_block.h"
#include "failure.h"
#include "input_files.h"
#include "printable.h"

namespace zip {

namespace {

using archiver::failure;

constexpr std::size_t chunk = 64 * 1024;

std::string member_words(const reader& r, const member& m) {
  return r.what() + ": " + archiver::printable(m.name());
}

}  // namespace

void check_unpackable(const reader& r, const member& m) {
  const std::string where = member_words(r, m);
  if (m.encrypted()) throw failure(where + ": encrypted, not handled");
  const method_info* method = find_method(m.method);
  if (!method || !method->make)
    throw failure(where + ": packed with " + method_words(m.method) + ", not handled");
  if (m.method == method_stored && m.csize != m.usize)
    throw failure(where + ": damaged archive (stored sizes differ)");
}

std::size_t member_source::read(unsigned char* buf, std::size_t len) {
  std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, m_.csize - pos_));
  r_.read_at(m_.data_pos + pos_, buf, n);
  pos_ += n;
  return n;
}

unpacker::unpacker(const reader& r, const member& m)
    : r_(r), m_(m), where_(member_words(r, m)), in_(r, m) {
  check_unpackable(r, m);
  // The decoders give out what the member says it holds: that is bounded.
  if (m.usize > archiver::max_description_size)
    throw failure(where_ + ": " + std::to_string(m.usize) + " bytes, too large for a description");
  const method_info* method = find_method(m.method);
  packing p{.method = m.method, .flags = m.flags, .usize = m.usize};
  if (method->readings) p.reading = choose_reading(p, method->readings(p));
  crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  try {
    decoder_ = method->make(in_, p);
  } catch (const damaged& e) {
    throw failure(where_ + ": damaged data (" + e.what() + ")");
  } catch (const std::runtime_error& e) {
    throw failure(where_ + ": " + e.what());
  }
}

unpacker::~unpacker() = default;

// The first reading that gives the stated size and CRC, or the first one
// when none does (which then fails as damaged data).
unsigned unpacker::choose_reading(const packing& p, unsigned readings) const {
  archiver::byte_block buf(chunk);
  for (unsigned reading = 0; readings > 1 && reading < readings; ++reading) {
    packing q = p;
    q.reading = reading;
    member_source in(r_, m_);
    try {
      std::unique_ptr<decoder> d = find_method(p.method)->make(in, q);
      std::uint64_t size = 0;
      auto crc = crc32(0, nullptr, 0);
      while (std::size_t n = d->read(buf.data(), buf.size())) {
        size += n;
        if (size > m_.usize) break;
        crc = crc32(crc, buf.data(), static_cast<uInt>(n));
      }
      if (size == m_.usize && crc == m_.crc) return reading;
    } catch (const damaged&) {
    }
  }
  return 0;
}

std::size_t unpacker::read(unsigned char* out, std::size_t len) {
  if (done_ || len == 0) return 0;
  std::size_t got = 0;
  try {
    got = decoder_->read(out, len);
  } catch (const damaged& e) {
    throw failure(where_ + ": damaged data (" + e.what() + ")");
  }
  out_len_ += got;
  if (out_len_ > m_.usize) throw failure(where_ + ": more data than its stated size");
  crc_ = static_cast<std::uint32_t>(crc32(crc_, out, static_cast<uInt>(got)));
  if (got == 0) {
    if (out_len_ != m_.usize) throw failure(where_ + ": less data than its stated size");
    if (crc_ != m_.crc) throw failure(where_ + ": damaged data (CRC does not match)");
    done_ = true;
  }
  return got;
}

}  // namespace zip
