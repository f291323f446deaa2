#pragma once

// What the fault and hostile-input tests share: starting dizscrub or an
// archiver with a deadline and a chosen environment, building ZIP archives
// byte by byte (so that headers can lie), reading archives back with
// libzip, and snapshots of directory trees to show what a run changed.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/descriptions.h"
#include "tests/support/files.h"
#include "tests/support/for_others.h"
#include "tests/support/shell.h"

namespace faults {

using test_support::cleaned;
using test_support::others_cannot_run;
using test_support::read_file;
using test_support::run_shell;
using test_support::shell_quote;
using test_support::tagged;
using test_support::temp_dir;
using test_support::write_file;
using test_support::write_script;

std::string scrub_bin();
std::string libexec_dir();
std::string extractor_bin();
std::string adder_bin();

// How a child is started. Standard input is /dev/null unless keys are given
// (a pipe that closes after them); standard output and error go to a file
// the result carries.
struct launch {
  std::string dir;
  std::vector<std::string> argv;           // argv[0] is the program run
  std::map<std::string, std::string> env;  // set; an empty value unsets
  std::optional<std::string> keys;
  std::optional<rlim_t> fsize_limit;  // RLIMIT_FSIZE, with SIGXFSZ ignored
  std::optional<rlim_t> as_limit;     // RLIMIT_AS
  std::optional<uid_t> uid;           // drop to this user and its group
  bool own_group = false;             // lead a new process group
  // Runs in the child just before exec (only async-signal-safe work).
  std::function<void()> before_exec;
};

struct outcome {
  int status = -1;  // exit status, 128 + signal, -1 when killed at the deadline
  std::string output;
  std::chrono::duration<double> elapsed{};
  long max_rss_kib = 0;  // the largest resident size of the child or anything it waited for
};

pid_t start(const launch& how, int* output_fd);
outcome finish(pid_t pid, int output_fd, std::chrono::steady_clock::time_point began,
               std::chrono::seconds deadline = std::chrono::seconds(120));
outcome run(const launch& how, std::chrono::seconds deadline = std::chrono::seconds(120));

// dizscrub in dir with the file specification, the shipped drive unless one
// is given.
launch scrub_in(const std::string& dir, const std::string& spec, const std::string& drive = "");

// The launch with each built program among its words (dizscrub, either
// archiver) swapped for its copy that every user can reach
// (tests/support/for_others.h), for a run as another user. A test checks
// others_cannot_run first and skips, saying why, when they cannot.
launch reachable_by_others(launch how);

// The address space either archiver may take, whatever the archive says.
inline constexpr rlim_t archiver_memory_bound = 8 * 1024 * 1024;

// Whether the programs were built with the sanitizers, whose runtimes
// reserve far more address space than any bound.
bool sanitized_build();

// A drive root in dir whose archivers are the shipped ones run under the
// memory bound (in a sanitized build, without it). Each run that ends by a
// signal or runs out of memory adds a line to the file over_bound() names.
struct bounded_drive {
  explicit bounded_drive(const std::string& dir);
  std::string root;
  std::string over_bound() const { return root + "/over-bound"; }
};

// -------------------------------------------------------------- archives

// A member as it is written into an archive built by zip_image. Sizes and
// the CRC are those of data unless overridden.
struct raw_member {
  std::string name;
  std::string data;  // as stored: raw deflate data when method is 8
  std::uint16_t method = 0;
  std::optional<std::uint64_t> declared_size;  // the uncompressed size the headers state
  std::optional<std::uint32_t> crc;
  std::uint32_t external = 0;       // external attributes
  std::uint8_t made_by = 3;         // host system: 3 is Unix, 0 MS-DOS
  std::uint16_t dos_time = 0xa8f5;  // 21:07:42
  std::uint16_t dos_date = 0x1e6e;  // 1995-03-14
};

// The bytes of a ZIP archive holding the members, in order. A declared size
// that does not fit in 32 bits is written with a ZIP64 extra field.
std::string zip_image(const std::vector<raw_member>& members);

// A stored member with Unix mode 0644.
raw_member stored(const std::string& name, const std::string& data);

// Raw deflate data for the bytes, at the best compression.
std::string deflate_raw(const std::string& bytes);
std::uint32_t crc_of(const std::string& bytes);

// An archive made by Info-ZIP's zip from the members (name, bytes), all
// dated 1995-03-14 21:07:42; options go before the archive name.
void zip_cli(const std::string& archive,
             const std::vector<std::pair<std::string, std::string>>& members,
             const std::string& options = "-q -X");

struct member_data {
  std::string name;
  std::string data;
  friend bool operator==(const member_data&, const member_data&) = default;
};
// The members of an archive in central-directory order, read with libzip
// (consistency checked); nothing when it cannot be opened or read.
std::optional<std::vector<member_data>> members_of(const std::string& archive);

// Whether Info-ZIP's unzip finds the archive sound (unzip -t).
bool unzip_tests_ok(const std::string& archive);

// ------------------------------------------------------------- snapshots

struct entry {
  char type = '?';      // f file, d directory, l link, p FIFO
  std::string content;  // file bytes or link target
  unsigned mode = 0;
  std::int64_t mtime_ns = 0;
  friend bool operator==(const entry&, const entry&) = default;
};
using tree = std::map<std::string, entry>;

tree snapshot(const std::string& root);
// The paths (relative to the root) that differ between the snapshots, one a
// line, each with '+', '-' or '~'; paths in `allowed` are left out.
std::string changes(const tree& before, const tree& after,
                    const std::vector<std::string>& allowed = {});

// A seed for this run: DIZSCRUB_FAULTS_SEED when set, otherwise from the clock.
// Printed so that a failing run can be repeated.
std::uint64_t seed_for(const char* what);

}  // namespace faults
