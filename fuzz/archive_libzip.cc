/*
 * Reads a zip archive held in memory through libzip and exposes its entry count, raw names and
 * bounded contents. Opening replaces all earlier state; until it succeeds, the queries return
 * zero, an empty list or nullopt.
 */
#include "fuzz/archive_libzip.h"

#include <zip.h>

namespace fuzz {

struct libzip_view::impl {
  zip_t* za = nullptr;
  std::string source;  // libzip reads from this while the archive is open
  // Runs before source is destroyed, so libzip lets go of the buffer first.
  ~impl() {
    if (za) zip_discard(za);
  }
};

libzip_view::libzip_view() : impl_(std::make_unique<impl>()) {}
libzip_view::~libzip_view() = default;

bool libzip_view::open(std::string_view archive) {
  impl_ = std::make_unique<impl>();
  impl_->source.assign(archive);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src =
      zip_source_buffer_create(impl_->source.data(), impl_->source.size(), 0, &error);
  if (src) {
    impl_->za = zip_open_from_source(src, ZIP_RDONLY, &error);
    // A successful open takes ownership of src; after a failure it is still ours to free.
    if (!impl_->za) zip_source_free(src);
  }
  zip_error_fini(&error);
  return impl_->za != nullptr;
}

std::size_t libzip_view::count() const {
  if (!impl_->za) return 0;
  zip_int64_t n = zip_get_num_entries(impl_->za, 0);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::vector<std::string> libzip_view::names() const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count(); ++i) {
    const char* n = zip_get_name(impl_->za, i, ZIP_FL_ENC_RAW);
    // An unavailable name becomes an empty string, keeping positions aligned with data() indexes.
    out.emplace_back(n ? n : "");
  }
  return out;
}

std::optional<std::string> libzip_view::data(std::size_t index, std::uint64_t max) const {
  zip_stat_t st;
  if (!impl_->za || zip_stat_index(impl_->za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      st.size > max)
    return std::nullopt;
  zip_file_t* zf = zip_fopen_index(impl_->za, index, 0);
  if (!zf) return std::nullopt;
  std::string out;
  char buf[65536];
  zip_int64_t n = 0;
  // The declared size is not relied on: at exactly max bytes one more read detects excess, so
  // output can briefly overshoot by one buffer.
  while (out.size() <= max && (n = zip_fread(zf, buf, sizeof buf)) > 0)
    out.append(buf, static_cast<std::size_t>(n));
  zip_fclose(zf);
  if (n < 0 || out.size() > max) return std::nullopt;
  return out;
}

}  // namespace fuzz
