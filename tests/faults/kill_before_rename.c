// Preloaded into the adder: ends it by SIGKILL at the rename that would put
// its new archive in place, as a kill at the worst moment would, leaving
// the complete new archive under its hidden name.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <signal.h>
#include <string.h>

int renameat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath) {
  if (strstr(oldpath, ".dizscrub-rewrite.")) raise(SIGKILL);
  int (*real)(int, const char*, int, const char*) =
      (int (*)(int, const char*, int, const char*))dlsym(RTLD_NEXT, "renameat");
  return real ? real(olddirfd, oldpath, newdirfd, newpath) : -1;
}
