/* Runs a program and prints its own peak resident memory, as the kernel
   accounts it when the program has ended:

     peak_rss PROGRAM [ARG...]      prints "peak_rss KIB", exits as it did

   A child's peak can take in memory of the process it was started from (a
   child forked from a large shell starts out with a copy of that shell's
   memory), so this starter is kept small (built static, nothing allocated)
   and prints its own peak as well ("starter_rss KIB"), to compare with. The
   child's own children count too; the stand-in archivers of the benchmarks
   are smaller than the programs measured. */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peak_rss PROGRAM [ARG...]\n");
    return 2;
  }
  pid_t pid;
  if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
    perror(argv[1]);
    return 127;
  }
  int status;
  struct rusage child, self;
  while (wait4(pid, &status, 0, &child) < 0) {
  }
  getrusage(RUSAGE_SELF, &self);
  fprintf(stderr, "peak_rss %ld\nstarter_rss %ld\n", child.ru_maxrss, self.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
