// Runs the description rewrite on arbitrary bytes and compares both files it
// leaves with what a plain model of the MS-DOS text rules and the tag test
// says they must hold.
//
// It also puts the tag test on its own against the plain definition, on
// every piece and on pieces cut straight from the input: with the built-in
// words, and with a list made from the input's own bytes (entries of every
// kind, whole-word ones too), as a sysop's word file gives the test. And it
// reads the input as a word file: when that is accepted, the entries
// written out as lines read back the same, and the tag test built from
// them agrees with the plain definition as well.
//
// The input is written as file_id.diz in a private working directory; then
// get_stamp, copy_pass, filter_pass, close_diz and set_stamp run as they do
// for one archive. The model: the text is the input up to the first 1Ah with
// every CR dropped; it falls into pieces at each LF (kept with its piece) and
// every 79 bytes; the scratch file holds every piece, the description the
// pieces that are not tags, each LF written as CR LF.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "clean/rewrite.h"
#include "clean/tag_filter.h"
#include "clean/tag_set.h"
#include "clean/text_rules.h"
#include "clean/word_entry.h"
#include "driver/word_file.h"
#include "fuzz/fault.h"
#include "fuzz/work_dir.h"
#include "platform/archive_marks.h"

namespace {

// The words of the tag test, kept here apart from the filter's own table so
// that a change to either shows up as a difference.
constexpr const char* model_strip[] = {"COURIER", "MOTH",  "IRONCRANE", ".:.",
                                       "PASSED",  "TRADE", "DISTRIB",   "OLD ANVILS"};
constexpr const char* model_keep[] = {"DEEP WAVE", "RED MARSH"};
constexpr std::size_t model_piece_max = 79;

[[noreturn]] void fault(const char* what) { fuzz::fault("text_filter_fuzz", what); }

bool holds(const std::string& text, const char* word) {
  std::size_t n = std::strlen(word);
  if (n > text.size()) return false;
  for (std::size_t at = 0; at + n <= text.size(); ++at) {
    if (std::memcmp(text.data() + at, word, n) == 0) return true;
  }
  return false;
}

bool model_is_tag(const std::string& piece) {
  std::string folded;
  for (char c : piece) folded += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  bool strip = false;
  for (const char* w : model_strip) strip = strip || holds(folded, w);
  for (const char* w : model_keep) {
    if (holds(folded, w)) return false;
  }
  return strip;
}

std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool is_word_byte(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The tag test with a list of entries, as plainly stated: every place where
// each folded text stands in the folded piece, and for a whole-word entry
// the bytes on either side.
bool model_is_tag(const std::vector<word_entry>& entries, const std::string& piece) {
  const std::string p = upper(piece);
  bool strip = false, keep = false;
  for (const word_entry& e : entries) {
    const std::string t = upper(e.text);
    if (t.empty()) continue;
    const bool whole = e.kind == word_kind::strip_word || e.kind == word_kind::keep_word;
    bool found = false;
    for (std::size_t at = p.find(t); at != std::string::npos && !found; at = p.find(t, at + 1)) {
      const std::size_t end = at + t.size();
      found = !whole ||
              ((at == 0 || !is_word_byte(p[at - 1])) && (end == p.size() || !is_word_byte(p[end])));
    }
    if (found)
      (e.kind == word_kind::strip || e.kind == word_kind::strip_word ? strip : keep) = true;
  }
  return strip && !keep;
}

// A list of up to eight entries cut from the input itself, so that they
// stand in its pieces: each takes a byte for its kind and length, then its
// text from where the input goes on.
std::vector<word_entry> list_from(const std::uint8_t* data, std::size_t size) {
  std::vector<word_entry> entries;
  if (size == 0) return entries;
  const std::size_t count = data[0] % 9;
  std::size_t at = 1;
  for (std::size_t k = 0; k < count && at < size; ++k) {
    const std::uint8_t b = data[at++];
    const std::size_t len = std::min<std::size_t>(1 + (b >> 2) % 8, size - at);
    if (len == 0) break;
    entries.push_back({static_cast<word_kind>(b % 4),
                       std::string(reinterpret_cast<const char*>(data) + at, len)});
    at += len / 2 + 1;  // the next entry may share bytes with this one
  }
  return entries;
}

std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::vector<std::string> model_pieces(const std::uint8_t* data, std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    char c = static_cast<char>(data[i]);
    if (c == 0x1a) break;
    if (c != '\r') text += c;
  }
  std::vector<std::string> pieces;
  std::string cur;
  for (char c : text) {
    cur += c;
    if (c == '\n' || cur.size() == model_piece_max) {
      pieces.push_back(cur);
      cur.clear();
    }
  }
  if (!cur.empty()) pieces.push_back(cur);
  return pieces;
}

bool write_file(const char* name, const std::uint8_t* data, std::size_t size) {
  int fd = ::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 && done == size;
}

bool read_file(const char* name, std::string& out) {
  out.clear();
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return n == 0;
}

// A piece of len bytes in the buffer, which holds the first avail bytes
// from bytes (the piece and what stands behind it).
str80 piece_in_buffer(const char* bytes, std::size_t avail, std::size_t len) {
  str80 p;
  std::memcpy(p.bytes, bytes, avail);
  p.len = len;
  return p;
}

// A last-write time that no write made by this run can produce, so that
// set_stamp visibly has to put it back.
constexpr timespec planted_time = {315532800 + 12345, 678900000};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::make_work_dir(argc, argv, "text-filter");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::enter_work_dir();
  if (!write_file(diz_name, data, size)) fault("cannot write the description");
  const timespec planted[2] = {{0, UTIME_OMIT}, planted_time};
  if (::utimensat(AT_FDCWD, diz_name, planted, 0) != 0) fault("cannot date the description");

  // What the two work files must hold; a rewrite that would leave an
  // archive in either fails there and empties both.
  std::string model_scratch, model_diz;
  for (const std::string& piece : model_pieces(data, size)) {
    model_scratch += crlf(piece);
    if (!model_is_tag(piece)) model_diz += crlf(piece);
  }
  auto expect_emptied = [](const char* what) {
    std::string a, b;
    if (!read_file(tmp_name, a) || !read_file(diz_name, b) || !a.empty() || !b.empty()) fault(what);
  };

  rewrite_frame frame;
  const text_rules builtin;
  if (!get_stamp(frame)) fault("get_stamp failed");
  if (platform::looks_like_archive(model_scratch)) {
    if (copy_pass(frame) || !frame.output_was_archive)
      fault("copy_pass took a copy that looks like an archive");
    expect_emptied("copy_pass left an archive in a work file");
    return 0;
  }
  if (!copy_pass(frame)) fault("copy_pass failed");
  if (filter_pass(frame, builtin).failed) fault("filter_pass failed");
  if (platform::looks_like_archive(model_diz)) {
    if (close_diz(frame) || !frame.output_was_archive)
      fault("close_diz took a description that looks like an archive");
    expect_emptied("close_diz left an archive in a work file");
    return 0;
  }
  if (!close_diz(frame)) fault("close_diz failed");
  if (!set_stamp(frame)) fault("set_stamp failed");

  std::string scratch, diz;
  if (!read_file(tmp_name, scratch)) fault("cannot read the scratch file");
  if (!read_file(diz_name, diz)) fault("cannot read the description");

  const std::vector<word_entry> cut_list = list_from(data, size);
  const tag_set cut_tags(cut_list);
  auto agrees = [&](const str80& p, const std::string& piece) {
    return cut_tags.is_soiled(p) == model_is_tag(cut_list, piece);
  };

  // The input as a word file.
  word_file file;
  const bool accepted =
      !parse_word_file(std::string_view(reinterpret_cast<const char*>(data), size), file);
  std::vector<word_entry> file_list;
  if (accepted) {
    for (const bool utf8 : {false, true}) {
      std::string lines;
      for (const word_entry& e : file.entries) {
        const bool pattern = is_pattern(e.kind);
        if (e.text.empty() || (!pattern && e.text.size() > max_text))
          fault("an accepted entry is out of bounds");
        if (e.where != section::all)
          lines += e.where == section::comments ? "[comments]\n" : "[descriptions]\n";
        lines += entry_line(e, utf8);
        if (e.where != section::all) lines += "[all]\n";
      }
      word_file again;
      bool same = !parse_word_file(lines, again) && again.entries.size() == file.entries.size();
      for (std::size_t k = 0; same && k < file.entries.size(); ++k) {
        const word_entry &a = again.entries[k], &b = file.entries[k];
        same = a.kind == b.kind && a.text == b.text && a.where == b.where;
      }
      // Bytes taken raw that happen to be UTF-8 once written out read back
      // as other bytes; only UTF-8 output makes the promise.
      if (utf8 && !same) fault("the entries of a word file do not read back the same");
    }
    // The tag test's own kinds, which the plain definition knows.
    for (const word_entry& e : entries_in_effect(file)) {
      if (static_cast<int>(e.kind) <= static_cast<int>(word_kind::keep_word))
        file_list.push_back(e);
    }
  }
  const tag_set file_tags(file_list);

  std::string want_scratch, want_diz;
  for (const std::string& piece : model_pieces(data, size)) {
    want_scratch += crlf(piece);
    const bool tag = model_is_tag(piece);
    if (!tag) want_diz += crlf(piece);
    // The tag test alone, against the plain definition (an upper-cased
    // copy and a search for each word).
    const str80 p = piece_in_buffer(piece.data(), piece.size(), piece.size());
    if (is_soiled(p) != tag)
      fault("is_soiled differs from the plain definition on a piece of the text");
    if (!agrees(p, piece)) fault("the list's tag test differs from the plain definition");
    if (accepted && file_tags.is_soiled(p) != model_is_tag(file_list, piece))
      fault("the word file's tag test differs from the plain definition");
  }
  if (scratch != want_scratch) fault("scratch file differs from the model");
  if (diz != want_diz) fault("description differs from the model");

  // The same on pieces cut straight from the input at its first offsets, so
  // with CRs, 1Ah and any other byte in them. The buffer behind such a piece
  // holds the input's next bytes, as it holds the rest of a longer piece read
  // before, with no NUL.
  for (std::size_t at = 0; at < size && at < 8; ++at) {
    const std::size_t len = std::min(size - at, model_piece_max);
    const char* bytes = reinterpret_cast<const char*>(data) + at;
    const std::string piece(bytes, len);
    const str80 p = piece_in_buffer(bytes, std::min(size - at, sizeof(str80::bytes)), len);
    if (is_soiled(p) != model_is_tag(piece))
      fault("is_soiled differs from the plain definition on a piece cut from the input");
    if (!agrees(p, piece))
      fault("the list's tag test differs from the plain definition on a piece cut from the input");
  }

  struct stat st;
  if (::stat(diz_name, &st) != 0) fault("cannot stat the description");
  if (st.st_mtim.tv_sec != planted_time.tv_sec || st.st_mtim.tv_nsec != planted_time.tv_nsec)
    fault("description's last-write time not restored");
  return 0;
}
