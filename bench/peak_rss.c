/* Runs a program and prints its own peak resident memory, as the kernel
   accounts it when the program has ended:

     peak_rss PROGRAM [ARG...]      prints "peak_rss KIB", exits as it did

   and the time from its start to its end ("elapsed_s SECONDS"), which
   leaves out what the shell that started this one spent on the arguments.

   A child's peak can take in memory of the process it was started from (a
   child forked from a large shell starts out with a copy of that shell's
   memory), so this starter is kept small (built static, nothing allocated)
   and prints its own peak as well ("starter_rss KIB"), to compare with. The
   child's own children count too; the stand-in archivers of the benchmarks
   are smaller than the programs measured. */
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: peak_rss PROGRAM [ARG...]\n");
    return 2;
  }
  pid_t pid;
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  if (posix_spawn(&pid, argv[1], NULL, NULL, argv + 1, environ) != 0) {
    perror(argv[1]);
    return 127;
  }
  int status;
  struct rusage child, self;
  while (wait4(pid, &status, 0, &child) < 0) {
  }
  clock_gettime(CLOCK_MONOTONIC, &end);
  getrusage(RUSAGE_SELF, &self);
  fprintf(stderr, "peak_rss %ld\nstarter_rss %ld\nelapsed_s %.6f\n", child.ru_maxrss, self.ru_maxrss,
          (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
