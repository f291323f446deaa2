#include "driver/loose_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "clean/rewrite.h"
#include "driver/printer.h"
#include "platform/archive_marks.h"
#include "platform/error_text.h"
#include "platform/file_rewrite.h"

namespace {

// The description's part of the outcome, or why the file is left as it was.
std::optional<std::string> clean_file(const run_rules& rules, const platform::ffblk& found,
                                      piece_listener& listener, text_outcome& out) {
  platform::file_rewrite file;
  if (auto why = file.take(::dirfd(found.ff_reserved.dir.get()), found.ff_name, work_file_max))
    return why;
  const struct stat& st = file.status();
  // The name may have passed to another file since the search, so the file actually taken is
  // compared by device and inode.
  if (st.st_dev != found.ff_id.dev || st.st_ino != found.ff_id.ino)
    return "was replaced after it was found";
  std::string bytes;
  if (!file.read(bytes)) return "cannot be read";
  // An archive under a description's name is not text to be rewritten.
  if (platform::looks_like_archive(bytes)) return "looks like an archive";
  const cleaned_text c = clean_text(bytes, rules.description, false, false, &listener);
  out = c.outcome;
  if (!out.changed) return std::nullopt;
  if (platform::looks_like_archive(c.bytes)) return "cleaned, it would look like an archive";
  return file.replace(c.bytes);
}

// The runner behind the calls the ending is handed, which name the file:
// no archiver runs for a loose text.
struct no_archivers final : archiver_runner {
  archiver_reply run(const archiver_call&) override { return {}; }
};

}  // namespace

void loose_texts::clean(const platform::ffblk& found) {
  const std::string path = found.ff_dir + found.ff_name;
  pass_result r;
  r.diz_out = true;
  if (auto why = clean_file(rules_, found, ending_, r.diz)) {
    print_error(printer::path(path) + ": " + *why + "; left as it was");
    r.diz = text_outcome{};
    r.diz.failed = true;
  } else if (r.diz.changed && !replaced_in_) {
    replaced_in_ =
        platform::unique_fd(::fcntl(::dirfd(found.ff_reserved.dir.get()), F_DUPFD_CLOEXEC, 0));
    dir_ = found.ff_dir.empty() ? "." : found.ff_dir;
  }
  no_archivers none;
  archive_calls calls(none, path, "");
  ending_.end(calls, r);
}

bool loose_texts::flush() {
  if (!replaced_in_) return true;
  if (::fsync(replaced_in_.get()) == 0) return true;
  print_error("the directory " + printer::path(dir_) + " cannot be flushed: " +
              platform::error_text(errno) + "; its replaced descriptions may not last");
  return false;
}
