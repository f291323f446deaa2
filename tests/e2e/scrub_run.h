#pragma once

#include <string>
#include <vector>

namespace e2e {

struct run_result {
  int status = -1;     // exit status, or 128 + signal
  std::string output;  // standard output
};

// Runs the built scrub in dir with the arguments, the drive root (empty:
// SCRUB_DRIVE unset) and the bytes of keys on standard input (a pipe that
// closes after them), without a controlling terminal.
run_result run_scrub(const std::string& dir, const std::vector<std::string>& args,
                     const std::string& drive, const std::string& keys = "");

// A fresh temporary directory, removed with everything in it when the
// object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
// Writes an executable shell script.
void write_script(const std::string& path, const std::string& body);

}  // namespace e2e
