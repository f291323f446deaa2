/* Times the start-up of a program: runs it ROUNDS times, one after the
   other, with its output thrown away, and prints the median and the
   fastest wall-clock time of a run in microseconds.

     spawn_time ROUNDS PROGRAM [ARG...]   prints "median_us N min_us N"

   Programs are started with posix_spawn; with SPAWN_WITH=vfork, with vfork
   and execve instead, as dizscrub starts its archivers, which skips what
   posix_spawn does in the child before the exec (it asks about every one
   of the signals and puts each that has a handler back to its default), to
   show what that costs. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

static int by_value(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  int rounds = argc > 2 ? atoi(argv[1]) : 0;
  if (rounds < 1) {
    fprintf(stderr, "usage: spawn_time ROUNDS PROGRAM [ARG...]\n");
    return 2;
  }
  const char *with = getenv("SPAWN_WITH");
  int with_vfork = with && strcmp(with, "vfork") == 0;
  int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return 1;
  posix_spawn_file_actions_t io;
  posix_spawn_file_actions_init(&io);
  posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&io, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&io, 2, "/dev/null", O_WRONLY, 0);
  double *us = malloc(sizeof *us * (size_t)rounds);
  if (!us) return 1;
  for (int r = 0; r < rounds; ++r) {
    struct timespec t0, t1;
    pid_t pid;
    int status;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    if (with_vfork) {
      pid = vfork();
      if (pid == 0) {
        /* The same three opens the file actions below make, as dup2s. */
        if (dup2(null, 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(127);
        execve(argv[2], argv + 2, environ);
        _exit(127);
      }
      if (pid < 0) {
        perror("vfork");
        return 127;
      }
    } else if (posix_spawn(&pid, argv[2], &io, NULL, argv + 2, environ) != 0) {
      perror(argv[2]);
      return 127;
    }
    while (waitpid(pid, &status, 0) < 0) {
    }
    clock_gettime(CLOCK_MONOTONIC, &t1);
    us[r] = (double)(t1.tv_sec - t0.tv_sec) * 1e6 + (double)(t1.tv_nsec - t0.tv_nsec) / 1e3;
  }
  qsort(us, (size_t)rounds, sizeof *us, by_value);
  printf("median_us %.0f min_us %.0f\n", us[rounds / 2], us[0]);
  return 0;
}
