// Rewrites the description in the given directory as one pass of the archive
// loop does (stamp, copy, filter, key, close, stamp) and prints how long the
// rewrite took and the process's peak resident memory. With a word file as
// well, the tag test uses the entries that file puts in effect.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "clean/rewrite.h"
#include "driver/word_file.h"

namespace {

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: rewrite_bench DIR (holding file_id.diz) [WORD_FILE]\n");
    return 2;
  }
  rewrite_frame f;
  run_rules rules;
  if (argc == 3) {
    std::ifstream in(argv[2], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    word_file file;
    if (!in.good() && !in.eof()) return 2;
    auto fault = parse_word_file(text, file);
    if (!fault) {
      if (auto bad = compile_rules(entries_in_effect(file), file.settings, file.comments, rules))
        fault = word_file_error{bad->line, bad->what};
    }
    if (fault) {
      std::fprintf(stderr, "%s:%zu: %s\n", argv[2], fault->line, fault->what.c_str());
      return 2;
    }
  }
  if (chdir(argv[1]) != 0) {
    std::fprintf(stderr, "cannot enter %s\n", argv[1]);
    return 2;
  }
  double start = seconds_now();
  bool ok = get_stamp(f) && copy_pass(f);
  double copied = seconds_now();
  ok = ok && !filter_pass(f, rules.description).failed;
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
