// The adder: puts files into a ZIP archive, sets its comment and deletes
// members, any mix of these in one rewrite:
//
//   pkzip.exe -a ARCHIVE NAME...
//   pkzip.exe -z ARCHIVE FILE
//   pkzip.exe -d ARCHIVE NAME...
//   pkzip.exe -a ARCHIVE NAME... -z FILE -d NAME...
//
// -a replaces the data of the first member whose stored name is NAME
// without regard to case, or adds NAME when there is none. The member keeps
// its place, its name, its attributes and its method (stored or deflated;
// one packed by the early archivers goes back deflated, or stored), and
// its MS-DOS date and time words stay as stored whenever NAME is dated with
// what they stand for.
//
// -z sets the archive comment to what FILE holds, raw: only the end
// record's comment length and the comment change, and FILE empty leaves the
// archive without a comment. FILE may have the 65,535 bytes a comment may
// have; one holding an end record's signature is refused, and a comment the
// same as the archive's own is no change.
//
// -d deletes every member whose stored name is NAME without regard to case,
// of those the extractor's member list shows (a link, folder or device of
// that name stays); a NAME no such member has is reported and changes
// nothing. A deletion that
// would leave the archive holding nothing but its descriptions (FILE_ID.DIZ
// and the files -a puts in) and folders' entries is refused.
//
// Every byte of the archive outside the members that change is carried over
// as it is: the prefix, the other members, their central records, the end
// records and the comment; only the offsets and counts that the changes
// move are set anew, where the archive keeps them. When nothing changes the
// archive is not touched at all. Otherwise it is rewritten once into a new
// file beside it, read back, and put in its place (see archive_swap.h); the
// holes of a sparse archive stay holes. NAME and FILE must be regular files
// of the runner's own with no second name.

#include "adder.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "archive_swap.h"
#include "command_line.h"
#include "edit_check.h"
#include "edit_decisions.h"
#include "edit_writer.h"
#include "failure.h"
#include "input_files.h"
#include "printable.h"
#include "protocol/archivers.h"
#include "zip_comment.h"
#include "zip_reader.h"

namespace archiver {

namespace {

constexpr option adder_options[] = {
    {protocol::add_opt, "NAME", true,
     "Puts each file NAME into the ZIP archive ARCHIVE, in place of the first member\n"
     "of that name (without regard to case), or as a new member."},
    {protocol::comment_opt, "FILE", false,
     "Sets the comment of the ZIP archive ARCHIVE to what FILE holds, as it is."},
    {protocol::delete_opt, "NAME", true,
     "Deletes the members named NAME (without regard to case) from the ZIP archive\n"
     "ARCHIVE."},
};
constexpr command_line adder_line{adder_options, true,
                                  "Does all of these in one rewrite of the archive."};

// The files the request names, opened and checked, for the archive `a`.
edit::inputs open_inputs(const request& q, const archive_swap& a) {
  edit::inputs in;
  in.where = a.where();
  const std::vector<const char*> none;
  const std::vector<const char*>& puts =
      q.operands_of(protocol::add_opt) ? *q.operands_of(protocol::add_opt) : none;
  for (const char* name : puts) {
    in.puts.push_back(open_input(name, a.st(), a.where(), "not added"));
    const input_file& f = in.puts.back();
    if (static_cast<std::uint64_t>(f.st.st_size) > max_description_size)
      throw failure(f.name + ": " + std::to_string(f.st.st_size) +
                    " bytes, too large for a description");
  }
  if (const auto* files = q.operands_of(protocol::comment_opt)) {
    const input_file f = open_input(files->front(), a.st(), a.where(), "not set");
    in.comment = zip::read_new_comment(f.fd.get(), f.st, f.name);
  }
  if (const auto* names = q.operands_of(protocol::delete_opt))
    for (const char* name : *names) in.deletions.emplace_back(name);
  return in;
}

// One line for each thing the run did or left as it was, the names of the
// members changed read from the old archive, which stays open.
void report(const zip::reader& r, const edit::plan& p, const edit::written* w,
            const std::string& where) {
  for (const std::string& line : p.kept) std::printf("%s\n", line.c_str());
  if (!w) return;
  std::size_t replaced = 0;
  edit::edit_names name_of(r);
  for (const edit::member_edit& e : p.members) {
    const std::string name = name_of(e);
    if (e.what == edit::member_edit::drop) {
      std::printf("deleted %s from %s\n", name.c_str(), where.c_str());
    } else {
      std::printf("replaced %s in %s (%" PRIu64 " bytes)\n", name.c_str(), where.c_str(),
                  w->replaced[replaced++].data.usize);
    }
  }
  for (std::size_t i = 0; i < p.added.size(); ++i)
    std::printf("added %s to %s (%" PRIu64 " bytes)\n", p.added[i].name.c_str(), where.c_str(),
                w->added[i].data.usize);
  if (p.comment && p.comment->empty())
    std::printf("removed the comment of %s\n", where.c_str());
  else if (p.comment)
    std::printf("set the comment of %s (%zu bytes)\n", where.c_str(), p.comment->size());
}

// Refuses a request that contradicts itself: a name put in twice, or put in
// and deleted. The files it names go into the archive under plain names.
void check_names(const request& q) {
  const auto* puts = q.operands_of(protocol::add_opt);
  const auto* drops = q.operands_of(protocol::delete_opt);
  for (const auto& g : q.options)
    if (g.opt->word != protocol::delete_opt)
      for (const char* name : g.operands) check_plain_name(name);
  if (!puts) return;
  std::unordered_set<std::string> dropped;
  if (drops)
    for (const char* name : *drops) dropped.insert(protocol::folded_name(name));
  std::unordered_set<std::string> put;
  for (const char* name : *puts) {
    const std::string key = protocol::folded_name(name);
    if (!put.insert(key).second) throw failure(printable(name) + ": given twice, not changed");
    if (dropped.count(key))
      throw failure(printable(name) + ": both put in and deleted, not changed");
  }
}

void edit_archive(const request& q) {
  check_names(q);
  const archive_swap a(q.archive);
  const edit::inputs in = open_inputs(q, a);
  // A deletion that dizscrub asks for is of a member its list showed, so an
  // archive that may not be rewritten is refused before its members are
  // walked: an uploader who takes the write bits away makes every run pay
  // no more than this. Putting files in and setting the comment are planned
  // first, since an archive that already holds them is unchanged, whether
  // or not it may be written.
  if (!in.deletions.empty()) a.check_writable();
  zip::reader r(a.fd(), static_cast<std::uint64_t>(a.st().st_size), a.where());

  const edit::plan p = edit::plan_edits(r, in);
  if (!p.changes_anything()) return report(r, p, nullptr, a.where());
  if (in.deletions.empty()) a.check_writable();
  temp_file temp = a.new_archive();
  const edit::written w = edit::write_edits(r, a.fd(), p, temp.fd());
  edit::check_written(temp.fd(), w, r.where(), p, a.where());
  a.replace_with(temp);
  report(r, p, &w, a.where());
}

}  // namespace

int adder_main(int argc, char** argv) { return run_program(argc, argv, adder_line, edit_archive); }

}  // namespace archiver
