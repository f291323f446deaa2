#pragma once

// The private working directory a target runs in, for code that works on
// fixed names in the current directory. It is made under $TMPDIR, else under
// /dev/shm (or /tmp where that is missing), when the fuzzer starts; entered
// before the first input runs; and removed with what is in it when the
// fuzzer exits normally. After a crash it stays, holding the files as the
// failing input left them.
//
// libFuzzer opens corpus directories, input files and artifact paths by the
// names it was given, also after the change of directory; so the relative
// ones among them are made absolute first, and crash reports go to the
// directory the fuzzer was started in, as they would without the change.

#include <dirent.h>
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

inline char work_dir_path[PATH_MAX];

inline void remove_work_dir() {
  if (!work_dir_path[0] || ::chdir("/") != 0) return;
  if (DIR* d = ::opendir(work_dir_path)) {
    while (dirent* e = ::readdir(d)) {
      if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
      std::string path = std::string(work_dir_path) + "/" + e->d_name;
      ::unlink(path.c_str());
    }
    ::closedir(d);
  }
  ::rmdir(work_dir_path);
}

inline std::string absolute(const std::string& cwd, std::string_view path) {
  if (path.empty() || path.front() == '/') return std::string(path);
  return cwd + "/" + std::string(path);
}

// Rewrites the fuzzer's arguments so that no path in them depends on the
// current directory.
inline void pin_arguments(int* argc, char*** argv, const std::string& cwd) {
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  // Flags whose value is a path, or a comma-separated list of paths.
  constexpr std::string_view path_flags[] = {
      "artifact_prefix=", "exact_artifact_path=", "dict=", "merge_control_file=", "features_dir="};
  constexpr std::string_view list_flag = "seed_inputs=";
  bool artifacts_placed = false;
  for (int i = 0; i < *argc; ++i) {
    std::string_view a = (*argv)[i];
    if (i == 0) {
      // libFuzzer insists on its own name unchanged.
      args.emplace_back(a);
      continue;
    }
    if (a.empty() || a.front() != '-') {
      args.push_back(absolute(cwd, a));
      continue;
    }
    std::string_view body = a.substr(a.find_first_not_of('-'));
    std::string_view dashes = a.substr(0, a.size() - body.size());
    std::string out(a);
    for (std::string_view flag : path_flags) {
      if (body.starts_with(flag)) {
        out = std::string(dashes) + std::string(flag) + absolute(cwd, body.substr(flag.size()));
        if (flag == "artifact_prefix=" || flag == "exact_artifact_path=") artifacts_placed = true;
      }
    }
    if (body.starts_with(list_flag) && !body.substr(list_flag.size()).starts_with('@')) {
      std::string_view list = body.substr(list_flag.size());
      out = std::string(dashes) + std::string(list_flag);
      while (true) {
        std::size_t comma = list.find(',');
        out += absolute(cwd, list.substr(0, comma));
        if (comma == std::string_view::npos) break;
        out += ',';
        list.remove_prefix(comma + 1);
      }
    }
    args.push_back(std::move(out));
  }
  if (!artifacts_placed) args.push_back("-artifact_prefix=" + cwd + "/");
  for (std::string& s : args) pointers.push_back(s.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
}

// Makes the directory; aborts when it cannot. Called from
// LLVMFuzzerInitialize with its arguments.
inline void make_work_dir(int* argc, char*** argv, const char* tag) {
  char cwd[PATH_MAX];
  if (!::getcwd(cwd, sizeof cwd)) {
    std::perror("getcwd");
    std::abort();
  }
  pin_arguments(argc, argv, cwd);
  const char* base = std::getenv("TMPDIR");
  if (!base || base[0] != '/' || ::access(base, W_OK) != 0)
    base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::snprintf(work_dir_path, sizeof work_dir_path, "%s/dizscrub-%s-XXXXXX", base, tag);
  if (!::mkdtemp(work_dir_path)) {
    std::fprintf(stderr, "cannot make a working directory under %s\n", base);
    std::abort();
  }
  std::atexit(remove_work_dir);
}

// Changes into the directory, the first time only. Called for each input:
// a process that runs no input (the parent in -fork mode, which starts the
// workers by the name it was started with) stays where it was.
inline void enter_work_dir() {
  static const bool entered = [] {
    if (::chdir(work_dir_path) != 0) {
      std::perror(work_dir_path);
      std::abort();
    }
    return true;
  }();
  (void)entered;
}

}  // namespace fuzz
