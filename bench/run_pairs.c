/* The bare cost of a file area's archiver runs: for each archive named on
   the command line, the extractor and then the adder, run directly and
   waited for. With -c CLEAN, the description the extractor left is
   replaced by the bytes of CLEAN, keeping its date, before the adder runs,
   so that the adder rewrites each archive as it does after dizscrub's rewrite;
   without it the adder finds the description unchanged and does nothing. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static int run(char *prog, char *opt, char *archive) {
  char *argv[] = {prog, opt, archive, "file_id.diz", NULL};
  pid_t pid;
  int status;
  if (posix_spawn(&pid, prog, NULL, NULL, argv, environ) != 0) return -1;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

/* The clean bytes written over the description, its date kept. */
static int clean(const char *bytes, size_t len) {
  struct stat st;
  int fd = open("file_id.diz", O_WRONLY | O_NOFOLLOW);
  if (fd < 0 || fstat(fd, &st) != 0) return -1;
  struct timespec times[2] = {st.st_atim, st.st_mtim};
  int ok = write(fd, bytes, len) == (ssize_t)len && ftruncate(fd, (off_t)len) == 0 &&
           futimens(fd, times) == 0;
  return close(fd) == 0 && ok ? 0 : -1;
}

int main(int argc, char **argv) {
  char text[65536];
  size_t text_len = 0;
  int first = 2, with_clean = 0;
  if (argc >= 4 && strcmp(argv[2], "-c") == 0) {
    FILE *f = fopen(argv[3], "rb");
    if (!f) return 2;
    text_len = fread(text, 1, sizeof text, f);
    fclose(f);
    with_clean = 1;
    first = 4;
  }
  if (argc <= first) {
    fprintf(stderr, "usage: run_pairs DOSDIR [-c CLEAN] ARCHIVE...\n");
    return 2;
  }
  char unzip[4096], zip[4096];
  snprintf(unzip, sizeof unzip, "%s/pkunzip.exe", argv[1]);
  snprintf(zip, sizeof zip, "%s/pkzip.exe", argv[1]);
  for (int i = first; i < argc; ++i) {
    run(unzip, "-o", argv[i]);
    if (with_clean && clean(text, text_len) != 0) return 1;
    run(zip, "-a", argv[i]);
  }
  return 0;
}
