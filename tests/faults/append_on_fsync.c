// Preloaded into the adder: at its first fsync, which makes the new archive
// durable just before the rename, appends a line to the file named by
// APPEND_ON_FSYNC, as an upload processor adding to the archive at that
// moment would. The real fsync is found with dlsym(RTLD_NEXT).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

int fsync(int fd) {
  static int done;
  const char* path = getenv("APPEND_ON_FSYNC");
  if (path && !done) {
    done = 1;
    int out = (int)syscall(SYS_openat, AT_FDCWD, path, O_WRONLY | O_APPEND | O_CLOEXEC);
    if (out >= 0) {
      static const char line[] = "appended by another writer\n";
      ssize_t n = write(out, line, sizeof line - 1);
      (void)n;
      close(out);
    }
  }
  int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  return real ? real(fd) : -1;
}
