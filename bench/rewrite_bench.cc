// Rewrites the description in the given directory as one pass of the archive
// loop does (stamp, copy, filter, key, close, stamp) and prints how long the
// rewrite took and the process's peak resident memory.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "clean/rewrite.h"

namespace {

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || chdir(argv[1]) != 0) {
    std::fprintf(stderr, "usage: rewrite_bench DIR (holding file_id.diz)\n");
    return 2;
  }
  rewrite_frame f;
  double start = seconds_now();
  bool ok = get_stamp(f) && copy_pass(f);
  double copied = seconds_now();
  ok = ok && filter_pass(f);
  wait_key();
  ok = close_diz(f) && ok;
  ok = ok && set_stamp(f);
  double done = seconds_now();

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("copy_pass %.3f s\nfilter_pass %.3f s\nrewrite %.3f s\npeak_rss %ld KiB\n",
              copied - start, done - copied, done - start, ru.ru_maxrss);
  return ok ? 0 : 1;
}
