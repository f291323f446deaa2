#include "zip_unpack.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

#include "byte_block.h"
#include "copy_range.h"
#include "failure.h"
#include "input_files.h"
#include "printable.h"
#include "temp_file.h"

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

// One reading of the member's data. Throws damaged for data its method
// cannot have made or whose CRC does not match, failure for a size that
// does not match.
class unpacker::pass {
 public:
  pass(const reader& r, const member& m, const packing& p, const std::string& where)
      : m_(m), where_(where), in_(r, m), decoder_(find_method(p.method)->make(in_, p)) {}

  std::size_t read(unsigned char* out, std::size_t len) {
    if (done_ || len == 0) return 0;
    const std::size_t got = decoder_->read(out, len);
    out_len_ += got;
    if (out_len_ > m_.usize) throw failure(where_ + ": more data than its stated size");
    crc_ = static_cast<std::uint32_t>(crc32(crc_, out, static_cast<uInt>(got)));
    if (got == 0) {
      if (out_len_ != m_.usize) throw failure(where_ + ": less data than its stated size");
      if (crc_ != m_.crc) throw damaged("CRC does not match");
      done_ = true;
    }
    return got;
  }

 private:
  const member& m_;
  const std::string& where_;
  member_source in_;
  std::unique_ptr<decoder> decoder_;
  std::uint64_t out_len_ = 0;  // bytes given out so far
  std::uint32_t crc_ = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  bool done_ = false;
};

namespace {

// Runs `f`, turning what a decoder throws into the one line of a failure
// about the member `where`.
template <class F>
decltype(auto) as_failure(const std::string& where, F f) {
  try {
    return f();
  } catch (const damaged& e) {
    throw failure(where + ": damaged data (" + e.what() + ")");
  } catch (const failure&) {
    throw;
  } catch (const std::runtime_error& e) {
    throw failure(where + ": " + e.what());
  }
}

}  // namespace

unpacker::unpacker(const reader& r, const member& m) : r_(r), m_(m), where_(member_words(r, m)) {
  check_unpackable(r, m);
  // The decoders give out what the member says it holds: that is bounded.
  if (m.usize > archiver::max_description_size)
    throw failure(where_ + ": " + std::to_string(m.usize) + " bytes, too large for a description");
  const method_info* method = find_method(m.method);
  packing_ = {.method = m.method, .flags = m.flags, .usize = m.usize};
  if (method->readings) readings_ = method->readings(packing_);
  if (readings_ == 1)
    as_failure(where_, [&] { pass_ = std::make_unique<pass>(r, m, packing_, where_); });
}

unpacker::~unpacker() = default;

// Old archivers disagreed on some parameters of a method, and only the CRC
// tells which one a member was packed with: the readings are tried in
// order, the most common first, each over what the one before wrote. When
// none gives the stated size and CRC, the first one's fault is reported.
void unpacker::decode_whole(int fd) {
  archiver::byte_block buf(chunk);
  std::string first_fault;
  for (unsigned reading = 0; reading < readings_; ++reading) {
    packing p = packing_;
    p.reading = reading;
    try {
      if (reading > 0 && ftruncate(fd, 0) != 0)
        archiver::fail_errno("cannot write the data of " + where_);
      pass decoding(r_, m_, p, where_);
      std::uint64_t at = 0;
      while (std::size_t n = decoding.read(buf.data(), buf.size())) {
        archiver::write_at(fd, buf.data(), n, at);
        at += n;
      }
      return;
    } catch (const damaged& e) {
      if (reading == 0) first_fault = e.what();
    }
  }
  throw damaged(first_fault);
}

std::size_t unpacker::read(unsigned char* out, std::size_t len) {
  if (readings_ == 1) return as_failure(where_, [&] { return pass_->read(out, len); });
  if (!whole_) {
    auto whole = std::make_unique<archiver::temp_file>(AT_FDCWD, "being-unpacked", 0600,
                                                       "the data of " + where_);
    as_failure(where_, [&] { decode_whole(whole->fd()); });
    whole_ = std::move(whole);
  }
  const std::size_t want =
      static_cast<std::size_t>(std::min<std::uint64_t>(len, m_.usize - whole_at_));
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n =
        pread(whole_->fd(), out + got, want - got, static_cast<off_t>(whole_at_ + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) archiver::fail_errno("cannot read back the data of " + where_);
    if (n == 0) throw failure(where_ + ": its data was cut short while it was read back");
    got += static_cast<std::size_t>(n);
  }
  whole_at_ += got;
  return got;
}

std::uint64_t unpacker::write_to(int fd) {
  if (readings_ > 1) {
    as_failure(where_, [&] { decode_whole(fd); });
    return m_.usize;
  }
  archiver::byte_block buf(chunk);
  std::uint64_t at = 0;
  while (std::size_t n = read(buf.data(), buf.size())) {
    archiver::write_at(fd, buf.data(), n, at);
    at += n;
  }
  return at;
}

}  // namespace zip
