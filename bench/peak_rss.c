/* Runs a program and prints its own peak resident memory, as the kernel
   accounts it when the program has ended:

     peak_rss PROGRAM [ARG...]      prints "peak_rss KIB", exits as it did

   The kernel counts into a child's peak the memory of whatever process it
   was started from, so this starter is kept small (built static, nothing
   allocated) and prints its own peak too ("starter_rss KIB"): the figure
   for the child is its own when it is the larger. The child's own children
   count as well; the stand-in archivers of the benchmarks are as small as
   this starter. */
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
