#include "driver/preflight.h"

#include <unistd.h>

#include <string>

#include "driver/drive.h"
#include "driver/work_files.h"
#include "platform/fd.h"
#include "platform/signal_hold.h"

namespace {

int refuse(const std::string& why) {
  const std::string line = "dizscrub: " + why + "; nothing cleaned\n";
  // A closed pipe on standard error loses the line but not the status.
  platform::signal_hold hold({SIGPIPE});
  platform::write_all(STDERR_FILENO, line.data(), line.size());
  hold.discard(SIGPIPE);
  return 1;
}

}  // namespace

int preflight(bool comments) {
  if (!drive_root())
    return refuse(
        "the drive root is unknown: DIZSCRUB_DRIVE is not set and the program's own path cannot be "
        "read");
  if (const char* name = work_file_holding_archive(comments))
    return refuse(std::string(name) +
                  " in the current directory is an archive, which the run would overwrite");
  return 0;
}
