/* The bare cost of a file area's archiver runs: for each archive named on
   the command line, the extractor and then the adder, run directly and
   waited for, with nothing in between. */
#include <spawn.h>
#include <stdio.h>
#include <sys/wait.h>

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

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: run_pairs DOSDIR ARCHIVE...\n");
    return 2;
  }
  char unzip[4096], zip[4096];
  snprintf(unzip, sizeof unzip, "%s/pkunzip.exe", argv[1]);
  snprintf(zip, sizeof zip, "%s/pkzip.exe", argv[1]);
  for (int i = 2; i < argc; ++i) {
    run(unzip, "-o", argv[i]);
    run(zip, "-a", argv[i]);
  }
  return 0;
}
