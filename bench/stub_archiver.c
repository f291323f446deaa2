/* A stand-in for both archivers that does as little as the loop allows,
   for the floor of a run over a file area: run as the extractor (-o) it
   writes the description named by STUB_DIZ into the current directory as
   file_id.diz, so that the pass goes on through the rewrite and the adder;
   run as the adder (-a) it does nothing. Built static, so that it starts as
   fast as a program can. */
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 2 || strcmp(argv[1], "-o") != 0) return 0;
  const char *from = getenv("STUB_DIZ");
  if (!from) return 1;
  int in = open(from, O_RDONLY);
  int out = open("file_id.diz", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0) return 1;
  char buf[65536];
  ssize_t n;
  while ((n = read(in, buf, sizeof buf)) > 0) {
    if (write(out, buf, (size_t)n) != n) return 1;
  }
  return n == 0 && close(out) == 0 ? 0 : 1;
}
