#include "driver/archiver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "driver/drive.h"
#include "driver/error_line.h"
#include "platform/fd.h"
#include "platform/file_ends.h"
#include "platform/process.h"

namespace {

// What stands under a work name before the extractor runs, so that a
// description or comment left over from an earlier archive is not taken for
// this one's.
struct work_snapshot {
  bool present = false;
  struct stat st {};
};

work_snapshot look_at(const char* name) {
  work_snapshot s;
  s.present = ::lstat(name, &s.st) == 0;
  return s;
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when the extractor left a regular file under the name that was not
// there before, or is not the same file as before.
bool fresh(const char* name, const work_snapshot& before) {
  work_snapshot now = look_at(name);
  if (!now.present || !S_ISREG(now.st.st_mode)) return false;
  if (!before.present) return true;
  const struct stat &a = before.st, &b = now.st;
  return a.st_dev != b.st_dev || a.st_ino != b.st_ino || a.st_size != b.st_size ||
         !same_time(a.st_mtim, b.st_mtim) || !same_time(a.st_ctim, b.st_ctim);
}

// The descriptor a child's output goes to: -1 for the parent's own. `kept`
// is an anonymous file, which a child cannot block on as on a full pipe.
struct output_target {
  platform::unique_fd own;
  int fd = -1;
  bool ready = true;
};

output_target target_for(output_to to) {
  output_target t;
  switch (to) {
    case output_to::inherit:
      break;
    case output_to::standard_error:
      t.fd = STDERR_FILENO;
      break;
    case output_to::nowhere:
      t.own = platform::unique_fd(::open("/dev/null", O_WRONLY | O_CLOEXEC));
      t.fd = t.own.get();
      t.ready = static_cast<bool>(t.own);
      break;
    case output_to::kept:
      t.own = platform::unique_fd(::memfd_create("archiver errors", MFD_CLOEXEC));
      t.fd = t.own.get();
      t.ready = static_cast<bool>(t.own);
      break;
  }
  return t;
}

}  // namespace

archiver_reply process_runner::run(const archiver_call& call) {
  archiver_reply reply;
  const std::optional<std::string> root = drive_root();
  if (!root) return reply;
  output_target out = target_for(call.out), err = target_for(call.err);
  // Output with nowhere to go would land among the run's own lines.
  if (!out.ready || !err.ready) return reply;
  std::vector<std::string_view> words(call.args.begin(), call.args.end());
  const platform::child_setup setup{call.environment, out.fd, err.fd};
  reply.status = platform::run_program(on_drive(*root, call.program), words, setup);
  if (call.err == output_to::kept) {
    if (auto kept = platform::read_file_ends(err.fd, kept_errors, 0)) reply.errors = kept->head;
  }
  return reply;
}

archiver_call archive_calls::call(std::string_view program, std::vector<std::string> args) const {
  archiver_call c{program, std::move(args), {}, out_, err_};
  c.environment.push_back(std::string(protocol::held_setting_name) + "=" + held_);
  return c;
}

std::optional<int> archive_calls::run(std::string_view program, std::vector<std::string> args) {
  archiver_reply reply = runner_.run(call(program, std::move(args)));
  if (err_ == output_to::kept) pass_on_errors(reply.errors);
  return reply.status;
}

archiver_reply archive_calls::run_holding_errors(std::string_view program,
                                                 std::vector<std::string> args) {
  archiver_call c = call(program, std::move(args));
  c.err = output_to::kept;
  return runner_.run(c);
}

void archive_calls::pass_on_errors(std::string_view text) {
  switch (err_) {
    case output_to::kept:
      errors_ += text.substr(
          0, process_runner::kept_errors - std::min(errors_.size(), process_runner::kept_errors));
      break;
    case output_to::nowhere:
      break;
    case output_to::inherit:
    case output_to::standard_error:
      write_error_text(text);
      break;
  }
}

std::vector<bool> archive_calls::extract_each(std::vector<std::string> args,
                                              const std::vector<const char*>& names,
                                              std::optional<int>* status) {
  std::vector<work_snapshot> before;
  for (const char* name : names) before.push_back(look_at(name));
  const std::optional<int> ran = run(extractor, std::move(args));
  if (status) *status = ran;
  std::vector<bool> out;
  for (std::size_t i = 0; i < names.size(); ++i)
    out.push_back(ran.has_value() && fresh(names[i], before[i]));
  return out;
}

bool archive_calls::extract(std::vector<std::string> args, const char* name,
                            std::optional<int>* status) {
  std::optional<int> ran;
  const bool fresh_file = extract_each(std::move(args), {name}, &ran)[0];
  if (status) *status = ran;
  return ran == 0 && fresh_file;
}
