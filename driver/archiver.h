#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/archivers.h"

inline constexpr std::string_view extractor = protocol::extractor_program;
inline constexpr std::string_view adder = protocol::adder_program;
using protocol::add_opt;
using protocol::comment_opt;
using protocol::delete_opt;
using protocol::extract_opt;
using protocol::list_opt;
// The description's work name, as the archivers are given it.
inline constexpr std::string_view diz_arg = "file_id.diz";

// The extractor's exit status for an archive it read that holds no member of
// the name asked for: an archive without a description, which is no failure.
// Every other status but 0 is one.
inline constexpr int no_such_member = protocol::status_no_such_member;

// Where an archiver's standard output or error goes: where the run's own
// goes, to the run's standard error, nowhere, or kept for the run to read.
enum class output_to { inherit, standard_error, nowhere, kept };

// One archiver run, as a value: the program (an MS-DOS path on the current
// drive), its arguments, each going over as it is whatever its length, what
// it adds to the environment ("NAME=VALUE"), and where its output goes.
struct archiver_call {
  std::string_view program;
  std::vector<std::string> args;
  std::vector<std::string> environment;
  output_to out = output_to::inherit;
  output_to err = output_to::inherit;

  bool operator==(const archiver_call&) const = default;
};

// What came of a run: the program's exit status, or nothing when nothing
// ran (the drive root is unknown or the program is not there); and where
// its standard error was kept, the start of what it said there.
struct archiver_reply {
  std::optional<int> status;
  std::string errors;
};

// Runs archiver calls. The real one starts the programs; a test's records
// the calls and answers them itself.
class archiver_runner {
 public:
  virtual ~archiver_runner() = default;
  virtual archiver_reply run(const archiver_call& call) = 0;
};

// The programs under the drive root, each run in a child whose environment
// and descriptors are set in the child alone. Kept standard error is kept up
// to `kept_errors` bytes: enough for the line that says why.
class process_runner final : public archiver_runner {
 public:
  static constexpr std::size_t kept_errors = 4096;
  archiver_reply run(const archiver_call& call) override;
};

// The calls of one archive's pass: the archive as the archivers are given
// it, the held-archive setting every call carries (empty where the run
// holds none), and where their output goes. Where standard error is kept,
// what the calls said there is gathered, up to a few kilobytes.
class archive_calls {
 public:
  archive_calls(archiver_runner& runner, std::string archive, std::string held,
                output_to out = output_to::inherit, output_to err = output_to::inherit)
      : runner_(runner),
        archive_(std::move(archive)),
        held_(std::move(held)),
        out_(out),
        err_(err) {}

  const std::string& archive() const { return archive_; }
  // The same archive's calls with their output going nowhere.
  archive_calls silenced() const {
    return archive_calls(runner_, archive_, held_, output_to::nowhere, output_to::nowhere);
  }

  // The call of the program with the option, the archive and the rest.
  archiver_call call(std::string_view program, std::vector<std::string> args) const;
  // Runs it; its exit status, or nothing when it did not run.
  std::optional<int> run(std::string_view program, std::vector<std::string> args);

  // Runs it with its standard error kept whatever the calls' setting, and
  // gives what it said there back rather than passing it on.
  archiver_reply run_holding_errors(std::string_view program, std::vector<std::string> args);
  // Passes on what a call said on standard error, as the calls' setting
  // has it: to the run's standard error, among the kept errors, or nowhere.
  void pass_on_errors(std::string_view text);

  // Runs the extractor with the arguments. For each name in `names`, true
  // when the run left a regular file under it that was not there before
  // (each is placed only once whole, so a later failure of the same run
  // leaves the earlier ones sound); `status`, when given, gets the
  // extractor's exit status, or nothing when it did not run.
  std::vector<bool> extract_each(std::vector<std::string> args,
                                 const std::vector<const char*>& names,
                                 std::optional<int>* status = nullptr);
  // The same for one name, and only when the run succeeded.
  bool extract(std::vector<std::string> args, const char* name,
               std::optional<int>* status = nullptr);

  // What the calls said on standard error where it was kept.
  const std::string& errors() const { return errors_; }
  // Whether their standard error is kept, for the ending to give one line
  // for the archive.
  bool keeps_errors() const { return err_ == output_to::kept; }

 private:
  archiver_runner& runner_;
  std::string archive_;
  std::string held_;
  output_to out_, err_;
  std::string errors_;
};
