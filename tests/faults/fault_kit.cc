/*
 * Launches programs under chosen limits, builds and reads ZIP archives, and compares directory
 * trees for the fault tests. A launch goes through start, which forks and execs, and then finish,
 * which reaps the child and turns its exit and captured output into an outcome; run joins the two.
 * The descriptor that start hands out belongs to the caller until finish closes it. Archives with
 * false headers are put together in memory by zip_image, while members_of reads an archive back
 * through libzip. A snapshot taken before a run and one taken after it go to changes, which lists
 * the differences.
 */
#include "fault_kit.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "tests/support/info_zip.h"

extern char** environ;

namespace fs = std::filesystem;

namespace faults {

std::string scrub_bin() { return DIZSCRUB_BIN; }
std::string libexec_dir() { return DIZSCRUB_LIBEXEC; }
std::string extractor_bin() { return libexec_dir() + "/dos/pkunzip.exe"; }
std::string adder_bin() { return libexec_dir() + "/dos/pkzip.exe"; }

// The answer comes from the flags this file is compiled with, so it holds for the programs only
// when they are built alike.
bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

bounded_drive::bounded_drive(const std::string& dir) : root(dir + "/bounded-drive") {
  fs::create_directories(root + "/dos");
  // The shell's ulimit -v counts in KiB, so the bound of 8388608 bytes is written as 8192.
  const std::string limit =
      sanitized_build() ? "" : "ulimit -v " + std::to_string(archiver_memory_bound / 1024) + "\n";
  for (const std::string& real : {extractor_bin(), adder_bin()}) {
    // The limit is set inside a subshell, so mktemp, cat and grep around the archiver run without
    // it. Standard error is held in a file to be searched, then passed on, and the archiver's own
    // status is returned. The shell reads the test as (status > 1 and not 3) or a grep match:
    // status 137 is logged, and so is status 0 with "memory" in its messages.
    write_script(
        root + "/dos/" + fs::path(real).filename().string(),
        "err=$(mktemp " + shell_quote(root) +
            "/err.XXXXXX)\n"
            "(" +
            limit + "exec " + shell_quote(real) +
            " \"$@\") 2>\"$err\"\n"
            "status=$?\n"
            "cat \"$err\" >&2\n"
            // 0, a refusal (1) and an archive without the member (3) are
            // the archivers' own results.
            "if [ $status -gt 1 ] && [ $status -ne 3 ] || grep -qi 'alloc\\|memory' \"$err\"; "
            "then\n"
            "  echo \"$(basename \"$0\") $* ($(pwd)): status $status: $(cat \"$err\")\" >>" +
            shell_quote(over_bound()) +
            "\n"
            "fi\n"
            "rm -f \"$err\"\n"
            "exit $status\n");
  }
}

pid_t start(const launch& how, int* output_fd) {
  // The child's output goes to an anonymous file: nothing has to drain it,
  // and a killed child leaves it readable.
  int out = memfd_create("output", MFD_CLOEXEC);
  if (out < 0) throw std::runtime_error("memfd_create");
  int in[2] = {-1, -1};
  if (how.keys && pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");

  // Everything the child needs is prepared before the fork.
  std::vector<std::string> args = how.argv;
  // These pointers lead into the strings of args, which must not change or go away before the
  // exec. The same goes for envp and env_strings.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    std::string kv = *e;
    std::string key = kv.substr(0, kv.find('='));
    // Inherited variables that the launch names are dropped here and only non-empty values are
    // added below, which is how an empty value unsets one.
    if (!how.env.count(key)) env_strings.push_back(kv);
  }
  for (const auto& [k, v] : how.env)
    if (!v.empty()) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    if (how.own_group) setpgid(0, 0);
    int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // The copies made by dup2 lose the close-on-exec flag and survive the exec, while the
    // originals close. That includes the child's copy of the pipe's write end, which would
    // otherwise keep it from seeing end of input.
    dup2(how.keys ? in[0] : null, 0);
    dup2(out, 1);
    dup2(out, 2);
    if (how.fsize_limit) {
      // An ignored signal stays ignored across exec, so a write past the limit fails with EFBIG
      // instead of killing the program.
      signal(SIGXFSZ, SIG_IGN);
      rlimit lim{*how.fsize_limit, *how.fsize_limit};
      // Each setup step that can fail has its own status, from 123 to 127, to tell it from the
      // program's own result. _exit leaves alone the stdio buffers copied from the parent, which
      // exit would print a second time.
      if (setrlimit(RLIMIT_FSIZE, &lim) != 0) _exit(125);
    }
    if (how.as_limit) {
      rlimit lim{*how.as_limit, *how.as_limit};
      if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(123);
    }
    if (how.uid) {
      // The order matters: once setuid has given up root, the groups can no longer be changed. The
      // user's number also serves as the group's.
      if (setgroups(0, nullptr) != 0 || setgid(*how.uid) != 0 || setuid(*how.uid) != 0) _exit(124);
    }
    // This comes after the change of user, so that user must be able to enter the directory.
    if (!how.dir.empty() && chdir(how.dir.c_str()) != 0) _exit(126);
    if (how.before_exec) how.before_exec();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (how.keys) {
    close(in[0]);
    // A child that exits without reading its keys would otherwise end the test process with
    // SIGPIPE. The setting holds for the whole process from here on.
    signal(SIGPIPE, SIG_IGN);
    if (!how.keys->empty()) {
      ssize_t n = write(in[1], how.keys->data(), how.keys->size());
      (void)n;
    }
    // Closing the last write end gives the child end of input after the keys, or at once when they
    // are empty.
    close(in[1]);
  }
  *output_fd = out;
  return pid;
}

// Polls once a millisecond. The deadline counts from began, not from this call, so time spent
// between start and finish uses it up.
outcome finish(pid_t pid, int output_fd, std::chrono::steady_clock::time_point began,
               std::chrono::seconds deadline) {
  outcome r;
  int status = 0;
  rusage usage{};
  bool killed = false;
  for (;;) {
    // wait4 is used because it also returns the resource usage that max_rss_kib is taken from.
    pid_t got = wait4(pid, &status, WNOHANG, &usage);
    if (got == pid) break;
    if (got < 0 && errno != EINTR) throw std::runtime_error("wait4");
    if (!killed && std::chrono::steady_clock::now() - began > deadline) {
      // Only the child itself is killed, not its process group. The loop goes on afterwards, since
      // the child still has to be reaped.
      kill(pid, SIGKILL);
      killed = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  r.elapsed = std::chrono::steady_clock::now() - began;
  r.max_rss_kib = usage.ru_maxrss;
  if (killed)
    r.status = -1;
  else
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Parent and child share one file offset, which the child's writes have moved to the end, so it
  // has to be rewound before reading.
  lseek(output_fd, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(output_fd, buf, sizeof buf)) > 0) r.output.append(buf, static_cast<size_t>(n));
  close(output_fd);
  return r;
}

outcome run(const launch& how, std::chrono::seconds deadline) {
  auto began = std::chrono::steady_clock::now();
  int out;
  pid_t pid = start(how, &out);
  return finish(pid, out, began, deadline);
}

launch scrub_in(const std::string& dir, const std::string& spec, const std::string& drive) {
  launch how;
  how.dir = dir;
  how.argv = {scrub_bin(), spec};
  // An empty drive removes any DIZSCRUB_DRIVE inherited from the environment, so the caller's
  // setting does not leak into the run.
  how.env["DIZSCRUB_DRIVE"] = drive;
  return how;
}

launch reachable_by_others(launch how) {
  const test_support::copied_programs& copies = test_support::programs_for_others();
  const std::map<std::string, std::string> copy_of = {{scrub_bin(), copies.scrub},
                                                      {extractor_bin(), copies.extractor},
                                                      {adder_bin(), copies.adder}};
  // Only a word equal to a program's full path is swapped; a path inside a longer word stays.
  for (std::string& word : how.argv)
    if (auto it = copy_of.find(word); it != copy_of.end()) word = it->second;
  return how;
}

// -------------------------------------------------------------- archives

namespace {

void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// Low byte first, as ZIP requires: 0x04034b50 becomes the bytes 50 4b 03 04.
void put32(std::string& out, std::uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
void put64(std::string& out, std::uint64_t v) {
  put32(out, static_cast<std::uint32_t>(v));
  put32(out, static_cast<std::uint32_t>(v >> 32));
}

}  // namespace

std::uint32_t crc_of(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

std::string deflate_raw(const std::string& bytes) {
  z_stream z{};
  // Negative window bits leave out the zlib header and trailer, which ZIP members do not have.
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // With room for the worst case, a single call with Z_FINISH completes the stream.
  std::string out(deflateBound(&z, bytes.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

raw_member stored(const std::string& name, const std::string& data) {
  raw_member m;
  m.name = name;
  m.data = data;
  // Unix hosts keep the mode in the upper 16 bits: 0100644 becomes 0x81a40000.
  m.external = static_cast<std::uint32_t>(S_IFREG | 0644) << 16;
  return m;
}

std::string zip_image(const std::vector<raw_member>& members) {
  std::string body, central;
  for (const raw_member& m : members) {
    // Both defaults describe data as stored. For a deflated member, truthful headers need
    // declared_size and crc set from the uncompressed bytes.
    const std::uint64_t size = m.declared_size.value_or(m.data.size());
    const std::uint32_t crc = m.crc.value_or(crc_of(m.data));
    // 0xffffffff itself is the ZIP64 marker, so a size of 4294967295 already needs the extra field
    // and 4294967294 does not.
    const bool big = size >= 0xffffffffu;
    std::string extra;
    if (big) {
      // The uncompressed size comes first, then the compressed one, 8 bytes each. Since both are
      // here, both 32-bit fields carry the marker, even when the data is short.
      put16(extra, 0x0001);
      put16(extra, 16);
      put64(extra, size);
      put64(extra, m.data.size());
    }
    // Taken before the local header is appended: 0 for the first member, and 36 for the second
    // after a one-letter name with 5 bytes of data (30 + 1 + 5).
    const std::uint32_t offset = static_cast<std::uint32_t>(body.size());
    const std::uint16_t version = big ? 45 : 20;
    put32(body, 0x04034b50);
    put16(body, version);
    put16(body, 0);  // flags
    put16(body, m.method);
    put16(body, m.dos_time);
    put16(body, m.dos_date);
    put32(body, crc);
    put32(body, big ? 0xffffffffu : static_cast<std::uint32_t>(m.data.size()));
    put32(body, big ? 0xffffffffu : static_cast<std::uint32_t>(size));
    put16(body, static_cast<std::uint32_t>(m.name.size()));
    put16(body, static_cast<std::uint32_t>(extra.size()));
    body += m.name + extra + m.data;

    put32(central, 0x02014b50);
    put16(central, (static_cast<std::uint32_t>(m.made_by) << 8) | version);
    put16(central, version);
    put16(central, 0);
    put16(central, m.method);
    put16(central, m.dos_time);
    put16(central, m.dos_date);
    put32(central, crc);
    put32(central, big ? 0xffffffffu : static_cast<std::uint32_t>(m.data.size()));
    put32(central, big ? 0xffffffffu : static_cast<std::uint32_t>(size));
    put16(central, static_cast<std::uint32_t>(m.name.size()));
    put16(central, static_cast<std::uint32_t>(extra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    put32(central, m.external);
    put32(central, offset);
    central += m.name + extra;
  }
  std::string out = body + central;
  const std::size_t count = members.size();
  // This is the plain end record without a ZIP64 one, so the count must fit in 16 bits and the
  // sizes in 32.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(count));
  put16(out, static_cast<std::uint32_t>(count));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, static_cast<std::uint32_t>(body.size()));
  put16(out, 0);
  return out;
}

void zip_cli(const std::string& archive,
             const std::vector<std::pair<std::string, std::string>>& members,
             const std::string& options) {
  const test_support::zip_run zip = test_support::zip_members(archive, members, options);
  if (zip.status != 0) throw std::runtime_error("zip failed: " + zip.command);
}

std::optional<std::vector<member_data>> members_of(const std::string& archive) {
  int error = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!za) return std::nullopt;
  std::vector<member_data> out;
  zip_int64_t count = zip_get_num_entries(za, 0);
  bool ok = count >= 0;
  for (zip_int64_t i = 0; ok && i < count; ++i) {
    zip_stat_t st;
    ok = zip_stat_index(za, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) == 0;
    if (!ok) break;
    member_data m{st.name, std::string(st.size, '\0')};
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    // A short or failed read rejects the whole archive, not just this member.
    ok = f && zip_fread(f, m.data.data(), st.size) == static_cast<zip_int64_t>(st.size);
    if (f) zip_fclose(f);
    out.push_back(std::move(m));
  }
  zip_discard(za);
  if (!ok) return std::nullopt;
  return out;
}

bool unzip_tests_ok(const std::string& archive) {
  return run_shell("unzip -tqq " + shell_quote(archive) + " >/dev/null 2>&1") == 0;
}

// ------------------------------------------------------------- snapshots

tree snapshot(const std::string& root) {
  tree t;
  std::error_code ec;
  // With error codes in place of exceptions, a root that does not exist gives an empty tree.
  for (auto it = fs::recursive_directory_iterator(root, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    // lstat describes a link itself, so a dangling one is recorded too.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    entry e;
    e.mode = st.st_mode & 07777;
    if (S_ISREG(st.st_mode)) {
      e.type = 'f';
      e.content = read_file(path);
      // Only regular files get a time; for other types it stays 0 and plays no part in the
      // comparison.
      e.mtime_ns = st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
    } else if (S_ISDIR(st.st_mode)) {
      e.type = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      e.type = 'l';
      e.content = fs::read_symlink(path, ec).string();
    } else if (S_ISFIFO(st.st_mode)) {
      e.type = 'p';
    }
    t[fs::relative(path, root).string()] = e;
  }
  return t;
}

std::string changes(const tree& before, const tree& after,
                    const std::vector<std::string>& allowed) {
  // Paths must match exactly: allowing a directory does not allow what lies in it.
  auto skip = [&](const std::string& p) {
    for (const std::string& a : allowed)
      if (p == a) return true;
    return false;
  };
  std::string out;
  for (const auto& [path, e] : before) {
    if (skip(path)) continue;
    auto it = after.find(path);
    if (it == after.end())
      out += "- " + path + "\n";
    else if (!(it->second == e))
      out += "~ " + path + "\n";
  }
  // Additions follow all removals and changes, so the lines are sorted by path only within each of
  // the two passes.
  for (const auto& [path, e] : after)
    if (!skip(path) && !before.count(path)) out += "+ " + path + "\n";
  return out;
}

std::uint64_t seed_for(const char* what) {
  std::uint64_t seed;
  // Base 0 accepts decimal, 0x hexadecimal and leading-zero octal.
  if (const char* s = std::getenv("DIZSCRUB_FAULTS_SEED"); s && *s)
    seed = std::strtoull(s, nullptr, 0);
  else
    seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count() ^
                                      getpid());
  std::printf("%s: seed %llu (repeat with DIZSCRUB_FAULTS_SEED=%llu)\n", what,
              static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed));
  // Flushed at once, so that the seed is still shown if the test crashes.
  std::fflush(stdout);
  return seed;
}

}  // namespace faults
