#include "edit_writer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "copy_range.h"
#include "failure.h"
#include "input_files.h"
#include "zip_comment.h"
#include "zip_records.h"
#include "zip_writer.h"

namespace edit {

namespace {

using archiver::failure;

// The new data as it was read, held to the bound its size was checked
// against when the file was opened: the file may have grown since.
void check_size(const zip::packed& p) {
  if (p.usize > archiver::max_description_size)
    throw failure("the description grew to " + std::to_string(p.usize) +
                  " bytes while it was read, too large for a description");
}

// A member's local header and data, the header written once the data is
// packed behind it and its sizes are known.
zip::packed write_member(zip::archive_writer& w, int out, std::vector<unsigned char>& header,
                         int data, std::uint16_t method) {
  const std::uint64_t header_pos = w.pos();
  w.skip(header.size());
  const zip::packed p = zip::pack(data, method, out, header_pos + header.size());
  check_size(p);
  zip::set_local_sizes(header, p);
  archiver::write_at(out, header.data(), header.size(), header_pos);
  w.skip(p.csize);
  return p;
}

// How far the stretch from `from` on moved, up to the next change.
struct shift {
  std::uint64_t from;
  std::int64_t by;
};

}  // namespace

written write_edits(zip::reader& r, int in, const plan& p, int out) {
  using namespace zip;
  const layout& l = r.where();
  const std::string& where = r.what();
  archive_writer w(out);
  written done;

  // The member spans in file order.
  std::vector<shift> shifts;
  std::uint64_t pos = 0;
  for (const member_edit& e : p.members) {
    w.copy(in, pos, e.local_pos - pos);
    if (e.what == member_edit::replace) {
      std::vector<unsigned char> h(static_cast<std::size_t>(e.local_len));
      r.read_at(e.local_pos, h.data(), h.size());
      set_dating(h, record_kind::local, e.when.date, e.when.time);
      if (e.renewed) renew_method(h, record_kind::local, e.method);
      if (e.when.changed) align_time_extras(h, local_extra(h), e.when.mtime);
      const std::uint64_t at = w.pos();
      done.replaced.push_back({e.index, at, write_member(w, out, h, e.fd, e.method)});
    }
    pos = e.span_end;
    shifts.push_back({pos, static_cast<std::int64_t>(w.pos() - pos)});
  }
  w.copy(in, pos, l.cd_pos - pos);

  std::vector<std::vector<unsigned char>> added_records;
  for (const member_addition& a : p.added) {
    const std::uint64_t offset = w.pos() - l.base;
    if (offset >= mark32)
      throw failure(where + ": would need ZIP64 offsets for a new member, not changed");
    std::vector<unsigned char> h = new_local_header(a.name, a.when.date, a.when.time);
    const std::uint64_t at = w.pos();
    done.added.push_back({0, at, write_member(w, out, h, a.fd, method_deflated)});
    added_records.push_back(new_central_record(h, static_cast<std::uint32_t>(offset)));
  }

  // The central directory, record by record.
  std::vector<std::pair<std::uint64_t, std::size_t>> by_index;  // member index, edit
  for (std::size_t i = 0; i < p.members.size(); ++i) by_index.emplace_back(p.members[i].index, i);
  std::sort(by_index.begin(), by_index.end());
  auto edit_of = [&](std::uint64_t index) -> const member_edit* {
    auto it = std::lower_bound(by_index.begin(), by_index.end(), std::pair{index, std::size_t{0}});
    return it != by_index.end() && it->first == index ? &p.members[it->second] : nullptr;
  };
  auto shift_of = [&](std::uint64_t local_pos) -> std::int64_t {
    auto it = std::upper_bound(shifts.begin(), shifts.end(), local_pos,
                               [](std::uint64_t at, const shift& s) { return at < s.from; });
    return it == shifts.begin() ? 0 : (it - 1)->by;
  };
  done.cd_pos = w.pos();
  std::uint64_t count = 0;
  member x;
  r.rewind();
  while (r.next(x)) {
    const member_edit* e = edit_of(x.index);
    if (e && e->what == member_edit::drop) continue;
    std::vector<unsigned char>& h = x.central;
    if (e) {
      auto nd = std::find_if(done.replaced.begin(), done.replaced.end(),
                             [&](const written::new_data& d) { return d.index == x.index; });
      set_dating(h, record_kind::central, e->when.date, e->when.time);
      if (e->renewed) renew_method(h, record_kind::central, e->method);
      if (e->when.changed) align_time_extras(h, central_extra(h), e->when.mtime);
      set_central_sizes(h, nd->data);
      nd->index = count;
      if (nd->local_pos != x.local_pos) move_offset(h, x, nd->local_pos - l.base, where);
    } else if (const std::int64_t by = shift_of(x.local_pos); by != 0) {
      move_offset(h, x, x.offset + static_cast<std::uint64_t>(by), where);
    }
    w.put(h);
    ++count;
  }
  for (std::size_t i = 0; i < added_records.size(); ++i) {
    done.added[i].index = count++;
    w.put(added_records[i]);
  }
  done.cd_size = w.pos() - done.cd_pos;
  done.count = count;

  // The end records.
  const directory_place d{
      .cd_offset = done.cd_pos - l.base,
      .cd_size = done.cd_size,
      .count = count,
      .count_changed = !p.added.empty() ||
                       std::any_of(p.members.begin(), p.members.end(), [](const member_edit& e) {
                         return e.what == member_edit::drop;
                       })};
  const std::uint64_t cd_end = l.cd_pos + l.cd_size;
  w.copy(in, cd_end, l.records_pos() - cd_end);
  // Where the central directory stays as it was, so do the end records,
  // byte for byte up to the comment: whatever their fields hold beyond what
  // the reader needs (a locator that points elsewhere, a field that
  // disagrees with the ZIP64 one) is the archive's own and stays.
  const bool placed_anew = done.cd_pos != l.cd_pos || done.cd_size != l.cd_size || d.count_changed;
  if (!placed_anew) {
    w.copy(in, l.records_pos(), l.end_pos - l.records_pos());
    done.end64_pos = l.end64_pos;
    done.locator_offset = l.locator_offset;
  } else if (l.has_zip64) {
    // The fixed fields; the extensible data after them, of whatever length
    // the record states, is carried like any other stretch of the archive.
    done.end64_pos = w.pos();
    unsigned char rec[end64_len];
    r.read_at(l.end64_pos, rec, sizeof rec);
    place_directory(rec, d);
    w.put(rec, sizeof rec);
    w.copy(in, l.end64_pos + end64_len, l.locator_pos - (l.end64_pos + end64_len));
    unsigned char loc[locator_len];
    r.read_at(l.locator_pos, loc, sizeof loc);
    done.locator_offset = locator_offset(l, done.end64_pos);
    put64(loc + locator::offset, done.locator_offset);
    w.put(loc, sizeof loc);
  }
  done.end_pos = w.pos();
  std::vector<unsigned char> end(end_len);
  r.read_at(l.end_pos, end.data(), end.size());
  if (placed_anew) place_directory(end, d, l.has_zip64, where);
  if (p.comment) {
    set_comment_length(end, p.comment->size());
    w.put(end);
    w.put(*p.comment);
    const std::uint64_t after = after_comment_pos(r);
    w.copy(in, after, l.file_size - after);
  } else {
    w.put(end);
    w.copy(in, l.end_pos + end_len, l.file_size - (l.end_pos + end_len));
  }
  w.flush();
  done.file_size = w.pos();
  return done;
}

}  // namespace edit
