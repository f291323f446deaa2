// Preloaded into a program (LD_PRELOAD) to log, one line per call, the calls
// that decide whether a rewritten archive survives a power loss: opens,
// closes, fsync and fdatasync, renames. The log goes to the file named by
// SYSCALL_LOG, appended with one write per line so that the programs of a
// run (dizscrub and the archivers it starts) can share it. Fields are separated
// by tabs:
//
//   PID open PATH = FD                 (open, open64, openat, openat64)
//   PID close FD = RESULT
//   PID fsync FD DEV:INO TYPE = RESULT (also fdatasync; TYPE d or f)
//   PID rename OLDDIR_INO OLD NEWDIR_INO NEW = RESULT
//                                      (rename, renameat, renameat2)
//
// The real functions are found with dlsym(RTLD_NEXT), so this works in front
// of the C library and of a sanitizer runtime alike.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

static int log_fd = -2;

static void log_line(const char* fmt, ...) {
  int saved = errno;
  if (log_fd == -2) {
    const char* path = getenv("SYSCALL_LOG");
    log_fd = path ? (int)syscall(SYS_openat, AT_FDCWD, path,
                                 O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)
                  : -1;
  }
  if (log_fd >= 0) {
    char line[8192];
    int n = snprintf(line, sizeof line, "%d\t", (int)getpid());
    va_list ap;
    va_start(ap, fmt);
    n += vsnprintf(line + n, sizeof line - (size_t)n, fmt, ap);
    va_end(ap);
    if (n >= (int)sizeof line - 1) n = (int)sizeof line - 2;
    line[n++] = '\n';
    ssize_t w = write(log_fd, line, (size_t)n);
    (void)w;
  }
  errno = saved;
}

static void* real(const char* name) {
  void* f = dlsym(RTLD_NEXT, name);
  if (!f) abort();
  return f;
}

// The inode of a directory descriptor, "." for AT_FDCWD.
static unsigned long long dir_ino(int dirfd) {
  struct stat st;
  int r = dirfd == AT_FDCWD ? stat(".", &st) : fstat(dirfd, &st);
  return r == 0 ? (unsigned long long)st.st_ino : 0;
}

static mode_t mode_arg(int flags, va_list ap) {
  return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(ap, int) : 0;
}

#define OPEN_LIKE(fname)                                               \
  int fname(const char* path, int flags, ...) {                        \
    static int (*next)(const char*, int, mode_t);                      \
    if (!next) next = (int (*)(const char*, int, mode_t))real(#fname); \
    va_list ap;                                                        \
    va_start(ap, flags);                                               \
    mode_t mode = mode_arg(flags, ap);                                 \
    va_end(ap);                                                        \
    int fd = next(path, flags, mode);                                  \
    log_line("open\t%s\t=\t%d", path, fd);                             \
    return fd;                                                         \
  }
OPEN_LIKE(open)
OPEN_LIKE(open64)

#define OPENAT_LIKE(fname)                                                  \
  int fname(int dirfd, const char* path, int flags, ...) {                  \
    static int (*next)(int, const char*, int, mode_t);                      \
    if (!next) next = (int (*)(int, const char*, int, mode_t))real(#fname); \
    va_list ap;                                                             \
    va_start(ap, flags);                                                    \
    mode_t mode = mode_arg(flags, ap);                                      \
    va_end(ap);                                                             \
    int fd = next(dirfd, path, flags, mode);                                \
    log_line("open\t%s\t=\t%d", path, fd);                                  \
    return fd;                                                              \
  }
OPENAT_LIKE(openat)
OPENAT_LIKE(openat64)

// What _FORTIFY_SOURCE turns open calls into.
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open64(path, flags); }
int __openat_2(int dirfd, const char* path, int flags) { return openat(dirfd, path, flags); }
int __openat64_2(int dirfd, const char* path, int flags) { return openat64(dirfd, path, flags); }

int close(int fd) {
  static int (*next)(int);
  if (!next) next = (int (*)(int))real("close");
  if (fd == log_fd) return 0;  // the log stays open to the end
  int r = next(fd);
  log_line("close\t%d\t=\t%d", fd, r);
  return r;
}

static int logged_sync(const char* what, int (*next)(int), int fd) {
  struct stat st;
  int known = fstat(fd, &st) == 0;
  int r = next(fd);
  log_line("%s\t%d\t%llu:%llu\t%c\t=\t%d", what, fd, known ? (unsigned long long)st.st_dev : 0ULL,
           known ? (unsigned long long)st.st_ino : 0ULL, known && S_ISDIR(st.st_mode) ? 'd' : 'f',
           r);
  return r;
}

int fsync(int fd) {
  static int (*next)(int);
  if (!next) next = (int (*)(int))real("fsync");
  return logged_sync("fsync", next, fd);
}

int fdatasync(int fd) {
  static int (*next)(int);
  if (!next) next = (int (*)(int))real("fdatasync");
  return logged_sync("fdatasync", next, fd);
}

int rename(const char* old, const char* new_path) {
  static int (*next)(const char*, const char*);
  if (!next) next = (int (*)(const char*, const char*))real("rename");
  unsigned long long ino = dir_ino(AT_FDCWD);
  int r = next(old, new_path);
  log_line("rename\t%llu\t%s\t%llu\t%s\t=\t%d", ino, old, ino, new_path, r);
  return r;
}

int renameat(int olddirfd, const char* old, int newdirfd, const char* new_path) {
  static int (*next)(int, const char*, int, const char*);
  if (!next) next = (int (*)(int, const char*, int, const char*))real("renameat");
  unsigned long long from = dir_ino(olddirfd), to = dir_ino(newdirfd);
  int r = next(olddirfd, old, newdirfd, new_path);
  log_line("rename\t%llu\t%s\t%llu\t%s\t=\t%d", from, old, to, new_path, r);
  return r;
}

int renameat2(int olddirfd, const char* old, int newdirfd, const char* new_path,
              unsigned int flags) {
  static int (*next)(int, const char*, int, const char*, unsigned int);
  if (!next) next = (int (*)(int, const char*, int, const char*, unsigned int))real("renameat2");
  unsigned long long from = dir_ino(olddirfd), to = dir_ino(newdirfd);
  int r = next(olddirfd, old, newdirfd, new_path, flags);
  log_line("rename\t%llu\t%s\t%llu\t%s\t=\t%d", from, old, to, new_path, r);
  return r;
}
