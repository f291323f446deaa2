#include "edit_decisions.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unordered_map>

#include "byte_block.h"
#include "failure.h"
#include "member_listing.h"
#include "platform/file_stamp.h"
#include "printable.h"
#include "protocol/archivers.h"
#include "zip_comment.h"
#include "zip_pack.h"
#include "zip_unpack.h"

namespace edit {

namespace {

using archiver::failure;
using archiver::printable;

// The description every archive of a file area carries; with the files the
// run puts in, what a deletion must leave some other file beside (a
// folder's entry does not count).
constexpr std::string_view description_name = protocol::description_name;

dating date_member(const zip::member& m, const struct stat& st) {
  dating d;
  d.mtime = st.st_mtim;
  // The extractor dates the description with what the stored words stand
  // for; a description dated so keeps them, even words that name no real
  // moment, which no conversion back could give again.
  const platform::file_stamp stored = platform::stamp_of_dos(m.date, m.time);
  if (stored.mtime.tv_sec == d.mtime.tv_sec && d.mtime.tv_nsec == 0) {
    d.date = m.date;
    d.time = m.time;
    return d;
  }
  // Any other time is a change, even one that gives the same words (they
  // count seconds in twos): the time extras and the file get it.
  const platform::file_stamp now{d.mtime};
  d.date = platform::dos_date(now);
  d.time = platform::dos_time(now);
  d.changed = true;
  return d;
}

dating date_new(const struct stat& st) {
  const platform::file_stamp stamp{st.st_mtim};
  return {platform::dos_date(stamp), platform::dos_time(stamp), true, st.st_mtim};
}

// Whether the member holds exactly what the file holds.
bool same_content(const zip::reader& r, const zip::member& m, int fd) {
  zip::unpacker old(r, m);
  archiver::byte_block a(64 * 1024), b(64 * 1024);
  if (lseek(fd, 0, SEEK_SET) < 0) archiver::fail_errno("cannot read the description");
  for (;;) {
    std::size_t n = old.read(a.data(), a.size());
    std::size_t got = 0;
    while (got < n) {
      ssize_t k = ::read(fd, b.data() + got, n - got);
      if (k < 0 && errno == EINTR) continue;
      if (k < 0) archiver::fail_errno("cannot read the description");
      if (k == 0) return false;
      got += static_cast<std::size_t>(k);
    }
    if (std::memcmp(a.data(), b.data(), n) != 0) return false;
    if (n == 0) {
      unsigned char extra;
      ssize_t k;
      while ((k = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {
      }
      return k == 0;
    }
  }
}

// An edit of the member as it stands: where its records and data lie, and
// its name for the lines the adder prints.
member_edit edit_of(const zip::member& m, member_edit::kind what) {
  member_edit e;
  e.what = what;
  e.index = m.index;
  e.local_pos = m.local_pos;
  e.local_len = m.local_len;
  e.span_end = m.span_end();
  e.name_pos = m.central_pos + zip::central_len;
  e.name_len = static_cast<std::uint16_t>(m.name().size());
  return e;
}

// What becomes of the member `m` that the file `f` is to replace: nothing
// when it holds the file's bytes and date already.
std::optional<member_edit> replace_decision(const zip::reader& r, const zip::member& m,
                                            const archiver::input_file& f) {
  const std::string what = r.what() + ": " + printable(m.name());
  if (m.special()) throw failure(what + ": not a regular file, not changed");
  zip::check_unpackable(r, m);
  const dating d = date_member(m, f.st);
  const zip::packed now = zip::measure(f.fd.get());
  if (now.usize > archiver::max_description_size)
    throw failure("the description grew to " + std::to_string(now.usize) +
                  " bytes while it was read, too large for a description");
  if (now.usize == m.usize && now.crc == m.crc && !d.changed && same_content(r, m, f.fd.get()))
    return std::nullopt;
  member_edit e = edit_of(m, member_edit::replace);
  e.fd = f.fd.get();
  e.when = d;
  // A stored or deflated member keeps its method. Neither program packs
  // the early archivers' methods: such a member goes back deflated, as the
  // second generation of archivers puts it, or stored where deflating does
  // not make it smaller.
  e.method = m.method;
  if (m.method != zip::method_stored && m.method != zip::method_deflated) {
    const zip::packed p = zip::measure_deflated(f.fd.get());
    e.method = p.csize < p.usize ? zip::method_deflated : zip::method_stored;
    e.renewed = true;
  }
  return e;
}

member_edit drop_decision(const zip::member& m) { return edit_of(m, member_edit::drop); }

// A folder's entry: nothing a downloader would take an archive for.
bool is_folder(const zip::member& m) {
  const std::string_view n = m.name();
  return (!n.empty() && (n.back() == '/' || n.back() == '\\')) || (m.external & 0x10);
}

// A plan may drop this many members at most: the plan holds each, and
// a member's name is in the plan only because it was asked for.
constexpr std::size_t max_edits = 1u << 16;

}  // namespace

edit_names::edit_names(const zip::reader& r) : r_(r), window_(64 * 1024) {}

std::string edit_names::operator()(const member_edit& e) {
  std::string name(e.name_len, '\0');
  auto* out = reinterpret_cast<unsigned char*>(name.data());
  if (e.name_pos < pos_ || e.name_pos + e.name_len > pos_ + len_) {
    // The window moves on to the name; it never reaches past the central
    // directory, which holds every name.
    const zip::layout& l = r_.where();
    pos_ = e.name_pos;
    len_ = static_cast<std::size_t>(
        std::min<std::uint64_t>(window_.size(), l.cd_pos + l.cd_size - e.name_pos));
    r_.read_at(pos_, window_.data(), len_);
  }
  std::memcpy(out, window_.data() + (e.name_pos - pos_), e.name_len);
  return printable(name);
}

plan plan_edits(zip::reader& r, const inputs& in) {
  const std::string& where = in.where;
  // Each member's name is looked up once among the names put in and once
  // among those deleted, so that an archive of many members and a long
  // list of names cost the walk and no more.
  std::unordered_map<std::string, std::size_t> put_at;
  for (std::size_t i = 0; i < in.puts.size(); ++i)
    put_at.emplace(protocol::folded_name(in.puts[i].name), i);
  // Each deleted name's key, and whether a member had it.
  std::unordered_map<std::string, bool> deleted;
  deleted.reserve(in.deletions.size());
  for (const std::string& name : in.deletions) deleted.emplace(protocol::folded_name(name), false);
  const std::string description = protocol::folded_name(description_name);

  // One walk over the members: the first of each put name, every member of
  // a deleted name that the member list shows, and whether anything would
  // be left beside the descriptions.
  plan p;
  std::vector<std::optional<zip::member>> found(in.puts.size());
  std::uint64_t others = 0;
  zip::member m;
  r.rewind();
  while (r.next(m)) {
    const std::string key = protocol::folded_name(m.name());
    const auto put = put_at.find(key);
    if (put != put_at.end() && !found[put->second]) found[put->second] = m;
    const auto drop = archiver::listed(m) ? deleted.find(key) : deleted.end();
    if (drop != deleted.end()) {
      drop->second = true;
      if (p.members.size() >= max_edits)
        throw failure(where + ": more than " + std::to_string(max_edits) +
                      " members to delete, not changed");
      p.members.push_back(drop_decision(m));
    } else if (key != description && put == put_at.end() && !is_folder(m)) {
      ++others;
    }
  }
  for (const std::string& name : in.deletions)
    if (!deleted.at(protocol::folded_name(name)))
      p.kept.push_back("no member " + printable(name) + " in " + where);
  if (!p.members.empty() && others == 0)
    throw failure(where + ": would hold nothing but its description" +
                  (in.puts.size() > 1 ? "s" : "") + " after the deletion, not changed");

  for (std::size_t i = 0; i < in.puts.size(); ++i) {
    const archiver::input_file& f = in.puts[i];
    if (!found[i]) {
      p.added.push_back({f.name, f.fd.get(), date_new(f.st)});
      continue;
    }
    if (std::optional<member_edit> e = replace_decision(r, *found[i], f))
      p.members.push_back(std::move(*e));
    else
      p.kept.push_back("unchanged " + printable(found[i]->name()) + " in " + where);
  }
  if (in.comment) {
    if (*in.comment == zip::read_comment(r))
      p.kept.push_back("unchanged the comment of " + where);
    else
      p.comment = in.comment;
  }

  // The members that change, in file order; the bytes of no other member
  // may lie in their spans, nor theirs in each other's, since those are
  // what is written anew or left out.
  std::sort(p.members.begin(), p.members.end(),
            [](const member_edit& a, const member_edit& b) { return a.local_pos < b.local_pos; });
  auto overlap = [&](const member_edit& e) {
    return failure(where + ": " + edit_names(r)(e) + ": overlaps another member, not changed");
  };
  for (std::size_t i = 1; i < p.members.size(); ++i)
    if (p.members[i].local_pos < p.members[i - 1].span_end) throw overlap(p.members[i]);
  if (!p.members.empty()) {
    r.rewind();
    while (r.next(m)) {
      // The last change that starts at or before the member, and the next.
      auto next = std::upper_bound(
          p.members.begin(), p.members.end(), m.local_pos,
          [](std::uint64_t pos, const member_edit& e) { return pos < e.local_pos; });
      if (next != p.members.begin()) {
        const member_edit& e = *(next - 1);
        if (e.index == m.index) continue;
        if (m.local_pos < e.span_end) throw overlap(e);
      }
      if (next != p.members.end() && next->local_pos < m.span_end()) throw overlap(*next);
    }
  }
  return p;
}

}  // namespace edit
