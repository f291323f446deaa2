/*
 * Turns an archiver's command line into one call of its job and an exit status. run_program first
 * settles the inherited process state, answers a lone --help or --version itself, and otherwise
 * has parse build a request, which is handed to the job. The request holds pointers into argv and
 * the program's option table, so both must outlive it. Exceptions from the job end here as one
 * line on standard error.
 */
#include "command_line.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>

#include "failure.h"
#include "printable.h"

namespace archiver {

namespace {

// What a program inherits that would make it misbehave: SIGCHLD ignored
// (so a wait for a child fails), and closed standard handles (so the next
// file opened would become one, and output meant for the terminal would go
// into it).
void settle_inherited_state() {
  std::signal(SIGCHLD, SIG_DFL);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // open() gives the lowest free descriptor, and the loop goes upwards, so this normally lands
    // on `fd` itself and stays open there; dup2 handles any other number.
    int null = open("/dev/null", O_RDWR);
    if (null >= 0 && null != fd) {
      dup2(null, fd);
      close(null);
    }
  }
}

const option* option_named(std::span<const option> options, std::string_view word) {
  for (const option& o : options)
    if (o.word == word) return &o;
  return nullptr;
}

// The request the words make, or nothing when they make none: the first
// word an option, then the archive, then operands and further options.
std::optional<request> parse(std::span<char* const> words, const command_line& line) {
  if (words.size() < 2) return std::nullopt;
  request q;
  auto start = [&](const char* word) {
    const option* o = option_named(line.options, word);
    // An option already given is refused here, even while its operands are still empty, since
    // operands_of returns null only for one not given.
    if (!o || q.operands_of(o->word)) return false;
    q.options.push_back({o, {}});
    return true;
  };
  if (!start(words[0])) return std::nullopt;
  // Taken as it stands, even when spelled like an option; from the next word on, such a word
  // starts an option.
  q.archive = words[1];
  for (const char* w : words.subspan(2)) {
    if (option_named(line.options, w)) {
      // The emptiness test must come before start(), which makes the new option the last one.
      if (!line.combined || q.options.back().operands.empty() || !start(w)) return std::nullopt;
      continue;
    }
    request::given& g = q.options.back();
    if (!g.opt->many && !g.operands.empty()) return std::nullopt;
    g.operands.push_back(w);
  }
  // The loop checks an option's operands only when another follows, so the last one is checked
  // here.
  if (q.options.back().operands.empty()) return std::nullopt;
  return q;
}

std::string form_of(const std::string& program, const option& o) {
  return program + " " + std::string(o.word) + " ARCHIVE " + std::string(o.operands) +
         (o.many ? "..." : "");
}

}  // namespace

// The pointer leads into `options`, so adding an option may leave it dangling. In a request from
// parse, a list that is found holds at least one operand.
const std::vector<const char*>* request::operands_of(std::string_view word) const {
  for (const given& g : options)
    if (g.opt->word == word) return &g.operands;
  return nullptr;
}

int run_program(int argc, char** argv, const command_line& line, void (*job)(const request&)) {
  settle_inherited_state();
  std::string_view argv0 = (argc > 0 && argv[0] && *argv[0]) ? argv[0] : "archiver";
  // "/usr/bin/pkzip.exe" becomes "pkzip.exe"; a name ending in a slash is kept whole rather than
  // cut to nothing.
  if (auto slash = argv0.rfind('/'); slash != std::string_view::npos && slash + 1 < argv0.size())
    argv0.remove_prefix(slash + 1);
  const std::string program = printable(argv0);
  const std::span<char* const> words(argv + (argc > 0 ? 1 : 0),
                                     static_cast<std::size_t>(argc > 1 ? argc - 1 : 0));
  if (words.size() == 1 && std::string_view(words[0]) == "--help") {
    for (const option& o : line.options)
      std::printf("%s %s\n%.*s\n",
                  &o == line.options.data() ? "usage:" : "   or:", form_of(program, o).c_str(),
                  static_cast<int>(o.summary.size()), o.summary.data());
    if (line.combined) {
      std::string all;
      // `all` is still empty only at the first option, so ARCHIVE appears once, after that
      // option's word.
      for (const option& o : line.options)
        all += " " + std::string(o.word) + (all.empty() ? " ARCHIVE " : " ") +
               std::string(o.operands) + (o.many ? "..." : "");
      std::printf("   or: %s%s\n%.*s\n", program.c_str(), all.c_str(),
                  static_cast<int>(line.combined_summary.size()), line.combined_summary.data());
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (words.size() == 1 && std::string_view(words[0]) == "--version") {
    std::printf("%s (dizscrub) %s\n", program.c_str(), DIZSCRUB_VERSION);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const std::optional<request> q = parse(words, line);
  if (!q) {
    std::string forms;
    for (const option& o : line.options)
      forms += (forms.empty() ? "" : " | ") + form_of(program, o);
    if (line.combined) forms += ", or several of these in one run";
    std::fprintf(stderr, "%s: usage: %s\n", program.c_str(), forms.c_str());
    return 2;
  }
  try {
    job(*q);
  } catch (const failure& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return e.status();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), e.what());
    return 1;
  }
  // Output may sit in the buffer until now, so a full disk may only show in this flush.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace archiver
