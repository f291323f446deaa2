// The extractor and the adder, run as dizscrub runs them: a fresh working
// directory, the option, the archive path and the description name. Fixture
// archives come from Info-ZIP's zip or are built with libzip; results are
// checked byte for byte with libzip and Info-ZIP's unzip.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/for_others.h"
#include "tests/support/local_time.h"

namespace fs = std::filesystem;

namespace {

// The build defines DIZSCRUB_LIBEXEC as a string literal, joined to the rest at compile time. The
// path holds a slash, so execvp in run starts exactly this file, while "zip", "unzip" and "sh" are
// looked up in PATH.
const std::string extractor = DIZSCRUB_LIBEXEC "/dos/pkunzip.exe";
const std::string adder = DIZSCRUB_LIBEXEC "/dos/pkzip.exe";
// The largest description both programs handle.
constexpr std::uint64_t description_bound = 64 * 1024 * 1024;

// Opens at the end so that tellg gives the size, then reads everything from the start in one call.
// An empty file gives an empty string. A file that can't be opened, or that yields fewer bytes
// than its size, throws, which gtest reports as a failure of the running test.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::string data(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  if (!in) throw std::runtime_error("cannot read " + p.string());
  return data;
}

// An existing file is truncated and rewritten in place, so it keeps its mode and any second names.
// If the path is a symbolic link, the bytes go to its target.
void write_file(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Uses lstat rather than stat so that a symbolic link is described itself, not its target. Tests
// rely on this to notice a link that was replaced or followed. The return type needs the word
// struct because stat is also the name of a function.
struct stat lstat_of(const fs::path& p) {
  struct stat st;
  if (lstat(p.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + p.string());
  return st;
}

// Sets both times of a file, or of a link itself. An atime of 0 means "same second as mtime", so
// the epoch can't be asked for as an access time. Only mtime takes nanoseconds.
void set_times(const fs::path& p, time_t mtime, long mtime_ns = 0, time_t atime = 0) {
  // utimensat expects the access time first and the modification time second.
  const struct timespec times[2] = {{atime ? atime : mtime, 0}, {mtime, mtime_ns}};
  if (utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("cannot date " + p.string());
}

// A time given as UTC calendar fields.
time_t utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm tm = {};
  // struct tm counts years from 1900 and months from 0, so February 2001 becomes tm_year 101 and
  // tm_mon 1.
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // timegm reads the fields as UTC whatever the local zone is. With mktime the expected values
  // would shift as soon as a test sets eastern_time.
  return timegm(&tm);
}

// Counts newline characters, so a last line without its newline is not counted: "a\nb" gives 1,
// and "a" gives 0.
std::size_t count_lines(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

bool same_ignoring_case(std::string_view a, std::string_view b) {
  // The sizes must be compared first, because this form of std::equal reads as many characters
  // from b as a has and would run past the end of a shorter b.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // tolower is undefined for negative values other than EOF, and where char is signed a
           // byte such as 0xb3 is negative; the casts keep the argument in 0 to 255.
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Local time for this process and the programs it starts: US Eastern, given
// as a rule so that no time zone database is needed.
class eastern_time : public test_support::local_time_zone {
 public:
  // A POSIX rule: five hours behind UTC in winter and four in summer, with summer time from the
  // second Sunday of March to the first Sunday of November. The same rule applies to any year, so
  // the expected values in the tests use it for all dates.
  eastern_time() : local_time_zone("EST5EDT,M3.2.0,M11.1.0") {}
};

// A member of an archive built with libzip.
struct member_spec {
  std::string name;
  std::string data;
  // The defaults let a test give just the name and data, as in {"README.TXT", "x"}. The order of
  // the fields matters, since most tests fill them by position.
  bool deflate = true;
  // MS-DOS {date, time}, when given.
  std::optional<std::pair<zip_uint16_t, zip_uint16_t>> dos = std::nullopt;
  // Unix mode recorded in the external attributes, when given.
  std::optional<zip_uint32_t> unix_mode = std::nullopt;
};

void make_zip(const fs::path& path, const std::vector<member_spec>& members,
              const std::string& comment = {}) {
  // Builds the archive in the order of the list, which becomes the order of the central directory.
  // Any failure throws, so a test can't go on with a half-made fixture. ZIP_TRUNCATE drops what an
  // existing archive held, which lets tests write the same name again in a loop.
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("zip_open failed");
  for (const member_spec& m : members) {
    // The last argument 0 leaves the bytes with the caller. libzip reads them only in zip_close,
    // so the members must stay alive and unchanged until then; taking them by reference from the
    // caller's vector ensures that.
    zip_source_t* src = zip_source_buffer(za, m.data.data(), m.data.size(), 0);
    // Without ZIP_FL_OVERWRITE a second member of exactly the same name is an error. Names that
    // differ in case are accepted, which the test of case variants needs.
    zip_int64_t i = src ? zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_GUESS) : -1;
    if (i < 0) throw std::runtime_error("cannot add " + m.name + ": " + zip_strerror(za));
    zip_set_file_compression(za, i, m.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0);
    // The pair holds {date, time}, but libzip takes the time before the date, hence second before
    // first.
    if (m.dos) zip_file_set_dostime(za, i, m.dos->second, m.dos->first, 0);
    // Archives made on Unix keep the mode in the upper 16 bits of the external attributes. A
    // directory with 0755 is 0x41ED, stored as 0x41ED0000. The mode carries the file type too,
    // which is how a plain member can be marked as a directory or FIFO.
    if (m.unix_mode) zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, *m.unix_mode << 16);
  }
  if (!comment.empty())
    zip_set_archive_comment(za, comment.data(), static_cast<zip_uint16_t>(comment.size()));
  // The archive is compressed and written here, so most errors in a fixture show up at this call
  // and not while members are added.
  if (zip_close(za) != 0) throw std::runtime_error(std::string("zip_close: ") + zip_strerror(za));
}

// What libzip sees in an archive.
struct member_info {
  std::string name;
  std::string data;  // uncompressed; empty when encrypted
  std::string raw;   // as stored: compressed and, if so, encrypted
  zip_uint64_t size = 0;
  zip_uint32_t crc = 0;
  zip_uint16_t method = 0;
  zip_uint16_t encryption = 0;
  time_t mtime = 0;
  zip_uint8_t opsys = 0;
  zip_uint32_t attributes = 0;
};

// A copy of everything read from an archive. It owns its strings and stays valid after the archive
// is closed or replaced, so tests can compare the contents before and after a run.
struct contents {
  std::vector<member_info> entries;
  std::string comment;

  // The pointers lead into entries, so they are good only as long as this object lives and entries
  // is not changed. Tests that call it on a temporary, as in
  // inspect(path).matching(...).at(0)->data, use the result within the same expression.
  std::vector<const member_info*> matching(std::string_view name) const {
    std::vector<const member_info*> found;
    for (const member_info& e : entries)
      if (same_ignoring_case(e.name, name)) found.push_back(&e);
    return found;
  }
};

// The flags choose the form of the data: 0 for the uncompressed bytes, ZIP_FL_COMPRESSED for the
// compressed stream, ZIP_FL_ENCRYPTED for the bytes as they lie in the archive, which needs no
// password. Read uncompressed to the end, a member is also checked against its CRC, and a mismatch
// throws.
std::string read_member(zip_t* za, zip_uint64_t i, zip_flags_t flags) {
  zip_file_t* zf = zip_fopen_index(za, i, flags);
  if (!zf) throw std::runtime_error(std::string("zip_fopen_index: ") + zip_strerror(za));
  std::string data;
  char buf[65536];
  zip_int64_t n;
  while ((n = zip_fread(zf, buf, sizeof buf)) > 0) data.append(buf, static_cast<std::size_t>(n));
  // The file is closed before n is tested, so a read error doesn't leave it open. The loop ends
  // with n at 0 for the end of the data or negative for an error.
  zip_fclose(zf);
  if (n < 0) throw std::runtime_error("zip_fread failed");
  return data;
}

// Reads all of an archive into a contents object. ZIP_CHECKCONS makes libzip compare the headers
// with each other when opening, so an archive the adder wrote inconsistently makes the test fail
// here even if its data could still be read.
contents inspect(const fs::path& path) {
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
  if (!za) throw std::runtime_error("libzip cannot open " + path.string());
  contents c;
  zip_int64_t count = zip_get_num_entries(za, 0);
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_index(za, i, ZIP_FL_ENC_RAW, &st);
    member_info e;
    // ZIP_FL_ENC_RAW returns the name as stored, without conversion to UTF-8, so a name can be
    // compared byte for byte.
    e.name = zip_get_name(za, i, ZIP_FL_ENC_RAW);
    e.size = st.size;
    e.crc = st.crc;
    e.method = st.comp_method;
    e.encryption = st.encryption_method;
    e.mtime = st.mtime;
    zip_file_get_external_attributes(za, i, 0, &e.opsys, &e.attributes);
    // Encrypted members can't be read as plain data without a password, so only their stored bytes
    // are taken and data stays empty.
    if (e.encryption == ZIP_EM_NONE) {
      e.data = read_member(za, i, 0);
      e.raw = read_member(za, i, ZIP_FL_COMPRESSED);
    } else {
      e.raw = read_member(za, i, ZIP_FL_ENCRYPTED);
    }
    c.entries.push_back(std::move(e));
  }
  int len = 0;
  if (const char* comment = zip_get_archive_comment(za, &len, ZIP_FL_ENC_RAW))
    c.comment.assign(comment, static_cast<std::size_t>(len));
  // Closes without writing. The archive was opened read-only, and inspecting it must not alter
  // what a later check compares.
  zip_discard(za);
  return c;
}

// Offset of the local header of the member with this name.
std::size_t local_header_offset(const std::string& archive, const std::string& name) {
  // Searches for the signature and moves on by one byte after a mismatch, since the same four
  // bytes may also occur inside a member's data. The name behind the header settles whether it is
  // the one wanted, and here case counts.
  for (std::size_t at = archive.find("PK\3\4"); at != std::string::npos;
       at = archive.find("PK\3\4", at + 1)) {
    // The fixed part of a local header is 30 bytes. If fewer remain, the length fields below could
    // lie past the end of the string.
    if (at + 30 > archive.size()) break;
    // The length of the name is a little-endian 16-bit number at offset 26. "FILE_ID.DIZ" has 11
    // characters, stored as 0x0b 0x00.
    std::size_t len = static_cast<unsigned char>(archive[at + 26]) |
                      static_cast<unsigned char>(archive[at + 27]) << 8;
    if (len == name.size() && archive.compare(at + 30, len, name) == 0) return at;
  }
  throw std::runtime_error("no local header for " + name);
}

// Offset of a member's data, behind its local header.
std::size_t data_offset(const std::string& archive, const std::string& name) {
  std::size_t at = local_header_offset(archive, name);
  auto u16 = [&](std::size_t o) {
    return static_cast<std::size_t>(static_cast<unsigned char>(archive[o]) |
                                    static_cast<unsigned char>(archive[o + 1]) << 8);
  };
  // The name and the extra field follow the 30 fixed bytes, with their lengths at offsets 26 and
  // 28. With an 11-byte name and no extra field the data starts 41 bytes behind the start of the
  // header. The lengths in the local header count here; the extra field in the central directory
  // may differ in length.
  return at + 30 + u16(at + 26) + u16(at + 28);
}

// Everything about a directory tree that a failed run must leave alone.
struct file_state {
  // Access times are not recorded, so a program that merely reads a file doesn't count as having
  // changed it.
  fs::file_type type;
  std::string content;  // regular files: the bytes; links: the target
  mode_t mode;
  std::int64_t mtime_ns;
  // The defaulted comparison covers all fields, so a change of mode or date alone makes two states
  // differ.
  bool operator==(const file_state&) const = default;
};
using tree_snapshot = std::map<std::string, file_state>;

// Records the tree below dir, without dir itself. The iterator doesn't enter directories through
// symbolic links. The contents of FIFOs are left empty: opening one to read would wait for a
// writer.
tree_snapshot snapshot(const fs::path& dir) {
  tree_snapshot s;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    struct stat st = lstat_of(entry.path());
    // A directory's own date changes with its entries, which are compared.
    file_state f{entry.symlink_status().type(),
                 {},
                 st.st_mode,
                 S_ISDIR(st.st_mode) ? 0 : st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    if (S_ISREG(st.st_mode)) f.content = read_file(entry.path());
    if (S_ISLNK(st.st_mode)) f.content = fs::read_symlink(entry.path()).string();
    s[fs::relative(entry.path(), dir).string()] = f;
  }
  return s;
}

// Names the differences between two snapshots. An empty string means the trees are the same, so
// tests compare the result with "" and a failure prints what happened. With {} as the first
// snapshot it lists everything present.
std::string changes(const tree_snapshot& before, const tree_snapshot& after) {
  std::string out;
  for (const auto& [name, state] : before) {
    auto it = after.find(name);
    if (it == after.end())
      out += "removed " + name + "; ";
    else if (!(it->second == state))
      out += "changed " + name + "; ";
  }
  for (const auto& [name, state] : after)
    if (!before.count(name)) out += "created " + name + "; ";
  return out;
}

// How a program is run: what it reads on standard input, and the most it may
// write to any file.
struct run_options {
  std::string input;
  rlim_t file_size_limit = RLIM_INFINITY;
  // Run as this user, with these supplementary groups and the user's own
  // number as its group.
  std::optional<uid_t> uid;
  std::vector<gid_t> groups;
};

// The helpers as_user and with_input each fill a run_options for one purpose; fields they don't
// set keep their defaults, so input stays empty and no limit or change of user applies.
run_options as_user(uid_t uid, std::vector<gid_t> groups = {}) {
  run_options o;
  o.uid = uid;
  o.groups = std::move(groups);
  return o;
}

run_options with_input(std::string input, rlim_t file_size_limit = RLIM_INFINITY) {
  run_options o;
  o.input = std::move(input);
  o.file_size_limit = file_size_limit;
  return o;
}

// The outcome of one run. With exit starting at -1, a program that was killed can satisfy neither
// succeeded, which wants 0, nor failed_cleanly, which wants more than 0.
struct run_result {
  int exit = -1;  // -1 when ended by a signal or the time limit
  int signal = 0;
  bool timed_out = false;
  std::string out, err;
};

std::ostream& operator<<(std::ostream& os, const run_result& r) {
  return os << "exit " << r.exit << " signal " << r.signal << (r.timed_out ? " timed out" : "")
            << "\nstdout: " << r.out << "\nstderr: " << r.err;
}

// Exited by itself with a nonzero status and said why in one line.
::testing::AssertionResult failed_cleanly(const run_result& r, const std::string& program) {
  // Only the file name of the program goes into the expected prefix, so a copy of the adder at
  // another path can be checked against adder as long as its file name is the same.
  const std::string prefix = fs::path(program).filename().string() + ": ";
  // rfind with position 0 asks whether the message starts with the prefix. The statuses run's
  // child uses for its own failures (124, 126, 127) are positive too, but they come with no
  // message, so they fail the line count and aren't taken for a refusal.
  if (r.exit > 0 && r.out.empty() && count_lines(r.err) == 1 && r.err.rfind(prefix, 0) == 0)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r;
}

// Exited with status 0, one line of report and nothing on standard error.
::testing::AssertionResult succeeded(const run_result& r) {
  // back() is undefined on an empty string; the line count before it has already made sure that
  // there is at least one character.
  if (r.exit == 0 && count_lines(r.out) == 1 && r.out.back() == '\n' && r.err.empty())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << r;
}

class archiver_test : public ::testing::Test {
 public:
  // Each test gets a directory tree of its own. The captured input and output live in io, beside
  // work and not in it, so that a snapshot of work shows just what the program did there.
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/archivers_test.XXXXXX";
    // mkdtemp replaces the X characters in place, which is why it gets the string's own buffer,
    // and creates the directory with mode 0700. A test that runs programs as another user has to
    // open it up first.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    work_ = root_ / "work";
    src_ = root_ / "src";
    io_ = root_ / "io";
    for (const fs::path& d : {work_, src_, io_}) fs::create_directory(d);
  }

  void TearDown() override { fs::remove_all(root_); }

  // Runs the program with the arguments in `cwd`, standard output and error
  // captured outside it.
  run_result run(const std::vector<std::string>& args, const fs::path& cwd,
                 const run_options& opt = {}) {
    write_file(io_ / "in", opt.input);
    std::vector<char*> argv;
    // execvp takes pointers to non-const characters but doesn't change them. The strings belong to
    // args, which outlives the call.
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The paths are turned into strings before the fork, so the child has little left to do but
    // make system calls.
    const std::string in = io_ / "in", out = io_ / "out", err = io_ / "err";
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      // The files are opened before chdir, so they are found even if the paths are relative, and
      // before the change of user, so a runner without access to io can still write its output
      // there.
      int fi = open(in.c_str(), O_RDONLY);
      int fo = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int fe = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fi < 0 || fo < 0 || fe < 0 || chdir(cwd.c_str()) != 0) _exit(126);
      dup2(fi, 0);
      dup2(fo, 1);
      dup2(fe, 2);
      // The limit stays in force across exec. A write beyond it raises SIGXFSZ, which by default
      // ends the program, so a run that writes too much shows up as a signal and not as a clean
      // exit.
      if (opt.file_size_limit != RLIM_INFINITY) {
        struct rlimit limit = {opt.file_size_limit, opt.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
      }
      // The order matters: setting groups needs root's rights, and setuid gives them up for good.
      // With setuid first, the other two calls would fail. Setting the groups even when the list
      // is empty drops those inherited from root.
      if (opt.uid && (setgroups(opt.groups.size(), opt.groups.data()) != 0 ||
                      setgid(*opt.uid) != 0 || setuid(*opt.uid) != 0))
        _exit(124);
      execvp(argv[0], argv.data());
      // Reached only if execvp failed. The child leaves with _exit so that it doesn't run the test
      // program's exit handlers or flush buffers copied from it.
      _exit(127);
    }
    run_result r;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // With WNOHANG, waitpid gives 0 while the child is still running, so the loop looks every 2 ms
    // and can enforce the deadline. This is what ends a program that hangs, for instance on
    // opening a FIFO.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // After SIGKILL this wait may block: it collects the child, so no zombie remains, and
        // fills status, so that signal is set for a timeout as well.
        waitpid(pid, &status, 0);
        r.timed_out = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!r.timed_out && WIFEXITED(status)) r.exit = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = read_file(out);
    r.err = read_file(err);
    return r;
  }

  run_result extract(const std::string& archive, const fs::path& cwd, const std::string& name,
                     const run_options& opt = {}) {
    // The archive is passed as the test gave it, mostly a bare name that the program resolves
    // against cwd.
    return run({extractor, "-o", archive, name}, cwd, opt);
  }
  run_result add(const std::string& archive, const fs::path& cwd, const std::string& name,
                 const run_options& opt = {}) {
    return run({adder, "-a", archive, name}, cwd, opt);
  }

  // Runs Info-ZIP's zip in the source directory, making `archive`.
  void zip(const std::vector<std::string>& options, const std::string& input = {}) {
    // The options must include the archive name followed by its members. The archive is made in
    // src, and tests copy it to work. If it already exists, zip updates it instead of starting
    // afresh, so tests that loop clear src or remove the archive first.
    std::vector<std::string> args = {"zip", "-q"};
    args.insert(args.end(), options.begin(), options.end());
    run_result r = run(args, src_, with_input(input));
    if (r.exit != 0) throw std::runtime_error("zip failed: " + r.err);
  }

  // An archive in the working directory from a libzip description.
  fs::path archive(const std::vector<member_spec>& members, const std::string& name = "test.zip",
                   const std::string& comment = {}) {
    // Returns the path under the test's root for checks made by this process; the programs
    // themselves get the name relative to their working directory. Calling it again with the same
    // name replaces the archive.
    make_zip(work_ / name, members, comment);
    return work_ / name;
  }

  fs::path root_, work_, src_, io_;
};

// Holds what a text-mode copy would spoil: CR LF line ends, bytes above 0x7f and a 0x1a, which DOS
// programs took for the end of a text file. The space after each hex escape ends it; a hex digit
// there would become part of the number.
const std::string sample_description =
    "Super Utility v1.0 - does everything\r\n"
    "\xb3 box drawing \xb3 and a \x1a in the middle\r\n";

// 768 bytes in which each value occurs three times, zero bytes included, so code that treats a
// description as a C string or as text would be caught.
std::string all_bytes() {
  std::string s;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Repeatable bytes that hardly compress. The same size and seed give the same data, so a test can
// build the expected value again instead of keeping it.
std::string noise(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (char& c : s) {
    seed = seed * 1103515245u + 12345u;
    // Takes bits 23 to 30 of the state, because the low bits of such a generator repeat after
    // short periods. With seed 7 the first state is 3429651764; shifted by 23 that is 408, and the
    // cast keeps its low 8 bits, 0x98.
    c = static_cast<char>(seed >> 23);
  }
  return s;
}

// ---------------------------------------------------------------- extracting

TEST_F(archiver_test, extract_writes_member_bytes_exactly) {
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    fs::remove_all(work_);
    fs::create_directory(work_);
    const std::string data = all_bytes() + sample_description;
    archive({{"README.TXT", "read me\r\n"},
             {"FILE_ID.DIZ", data, deflate},
             {"PROGRAM.EXE", noise(5000, 7)}});
    run_result r = extract("test.zip", work_, "file_id.diz");
    ASSERT_TRUE(succeeded(r));
    EXPECT_EQ(read_file(work_ / "file_id.diz"), data);
    tree_snapshot after = snapshot(work_);
    // Two entries are the archive and the description, so a leftover temporary file or a second
    // extracted member would show.
    EXPECT_EQ(after.size(), 2u) << changes({}, after);
    EXPECT_EQ(after.at("file_id.diz").type, fs::file_type::regular);
  }
}

// The member is found whatever its case, but the file gets the name from the command line. The
// count at the end checks its exact spelling, since on a case-sensitive file system the stored
// spelling would be another file.
TEST_F(archiver_test, extract_matches_name_ignoring_case_and_writes_name_as_given) {
  struct name_case {
    std::string stored, name;
  } cases[] = {{"FILE_ID.DIZ", "file_id.diz"},
               {"file_id.diz", "FILE_ID.DIZ"},
               {"File_Id.Diz", "file_id.diz"}};
  for (const name_case& c : cases) {
    SCOPED_TRACE(c.stored + " as " + c.name);
    fs::remove_all(work_);
    fs::create_directory(work_);
    archive({{"README.TXT", "x"}, {c.stored, sample_description}});
    ASSERT_TRUE(succeeded(extract("test.zip", work_, c.name)));
    EXPECT_EQ(read_file(work_ / c.name), sample_description);
    tree_snapshot after = snapshot(work_);
    EXPECT_EQ(after.size(), 2u) << changes({}, after);
    EXPECT_EQ(after.count(c.name), 1u);
  }
}

TEST_F(archiver_test, extracted_file_is_dated_with_member_dos_time_as_local_time) {
  eastern_time eastern;
  struct date_case {
    const char* label;
    zip_uint16_t date, time;
    time_t expected;
  } cases[] = {
      // 2001-02-03 04:05:06 EST is 09:05:06 UTC.
      {"winter", (21 << 9) | (2 << 5) | 3, (4 << 11) | (5 << 5) | 3, utc(2001, 2, 3, 9, 5, 6)},
      // 2003-07-08 09:10:58 EDT is 13:10:58 UTC.
      {"summer", (23 << 9) | (7 << 5) | 8, (9 << 11) | (10 << 5) | 29, utc(2003, 7, 8, 13, 10, 58)},
  };
  for (const date_case& c : cases) {
    SCOPED_TRACE(c.label);
    archive({{"FILE_ID.DIZ", sample_description, true, {{c.date, c.time}}}});
    ASSERT_TRUE(succeeded(extract("test.zip", work_, "file_id.diz")));
    struct stat st = lstat_of(work_ / "file_id.diz");
    EXPECT_EQ(st.st_mtim.tv_sec, c.expected);
    EXPECT_EQ(st.st_mtim.tv_nsec, 0);
  }
}

// A program that simply opened file_id.diz for writing would follow the link and overwrite the
// file outside. The link must give way to a regular file, and its target must keep its content.
TEST_F(archiver_test, extract_replaces_link_instead_of_writing_through_it) {
  archive({{"FILE_ID.DIZ", sample_description}});
  write_file(root_ / "elsewhere", "precious");
  fs::create_symlink(root_ / "elsewhere", work_ / "file_id.diz");
  ASSERT_TRUE(succeeded(extract("test.zip", work_, "file_id.diz")));
  EXPECT_EQ(fs::symlink_status(work_ / "file_id.diz").type(), fs::file_type::regular);
  EXPECT_EQ(read_file(work_ / "file_id.diz"), sample_description);
  EXPECT_EQ(read_file(root_ / "elsewhere"), "precious");
}

TEST_F(archiver_test, extract_ignores_member_paths_and_writes_only_in_current_directory) {
  // The members with a directory part come first, so a program that compared only the last part of
  // a name would extract "escaped" instead of the real description. The absolute name points into
  // the test's own root, where a stray file would be noticed.
  archive({{"../file_id.diz", "escaped"},
           {(root_ / "file_id.diz").string(), "absolute"},
           {"sub/file_id.diz", "nested"},
           {"FILE_ID.DIZ", sample_description}});
  // The snapshot covers the whole root, not just work, so that a file written through "../" would
  // be found as well.
  tree_snapshot before = snapshot(root_);
  ASSERT_TRUE(succeeded(extract("test.zip", work_, "file_id.diz")));
  EXPECT_EQ(read_file(work_ / "file_id.diz"), sample_description);
  tree_snapshot after = snapshot(root_);
  for (tree_snapshot* s : {&before, &after})  // the captured output changes
    std::erase_if(*s, [](const auto& entry) { return entry.first.starts_with("io"); });
  EXPECT_EQ(changes(before, after), "created work/file_id.diz; ");
}

// Archives from which nothing may be extracted; a file_id.diz already in the
// directory must stay as it was. An archive that holds no member of the name
// ends with status 3, every refusal with 1, so that a run can tell an
// archive without a description from one the extractor failed on.
TEST_F(archiver_test, extract_refuses_and_leaves_nothing_behind) {
  struct refused_archive {
    const char* label;
    std::function<void(archiver_test&)> make;  // makes src/test.zip
    int status = 1;
  };
  auto libzip = [](std::vector<member_spec> members) {
    // The members are captured by copy, because the function runs later, in the loop, when the
    // list passed to libzip is gone.
    return [members](archiver_test& t) { make_zip(t.src_ / "test.zip", members); };
  };
  std::vector<refused_archive> cases = {
      {"member missing", libzip({{"README.TXT", "x"}}), 3},
      {"only a longer name", libzip({{"FILE_ID.DIZ.OLD", "x"}, {"XFILE_ID.DIZ", "x"}}), 3},
      {"only in a directory", libzip({{"../file_id.diz", "x"}, {"DIZ/FILE_ID.DIZ", "x"}}), 3},
      {"empty archive",
       [](archiver_test& t) {
         // An archive without members is just the end record: a 4-byte signature and 18 bytes of
         // zeros, 22 in all.
         write_file(t.src_ / "test.zip", std::string("PK\5\6") + std::string(18, '\0'));
       },
       3},
      {"damaged", [](archiver_test& t) { write_file(t.src_ / "test.zip", "PK\3\4 cut short"); }},
      {"marked as a directory",
       libzip({{.name = "FILE_ID.DIZ", .data = "x", .unix_mode = S_IFDIR | 0755}})},
      {"marked as a FIFO",
       libzip({{.name = "FILE_ID.DIZ", .data = "x", .unix_mode = S_IFIFO | 0644}})},
      {"symbolic link",
       [](archiver_test& t) {
         fs::create_symlink("/etc/passwd", t.src_ / "file_id.diz");
         // With -y zip stores the link itself. Without it zip would follow the link and store the
         // target's content as a regular member, and there would be nothing to refuse.
         t.zip({"-y", "test.zip", "file_id.diz"});
       }},
      {"directory",
       [](archiver_test& t) {
         fs::create_directory(t.src_ / "FILE_ID.DIZ");
         write_file(t.src_ / "FILE_ID.DIZ" / "x", "x");
         t.zip({"-r", "test.zip", "FILE_ID.DIZ"});
       },
       3},  // its members are FILE_ID.DIZ/ and FILE_ID.DIZ/x
      {"encrypted",
       [](archiver_test& t) {
         write_file(t.src_ / "FILE_ID.DIZ", sample_description);
         t.zip({"-P", "secret", "test.zip", "FILE_ID.DIZ"});
       }},
  };
  for (const refused_archive& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(src_);
    fs::create_directory(src_);
    fs::remove_all(work_);
    fs::create_directory(work_);
    c.make(*this);
    fs::copy_file(src_ / "test.zip", work_ / "test.zip");
    write_file(work_ / "file_id.diz", "old description");
    // An old date makes even a rewrite with the same bytes visible, since the snapshot compares
    // modification times.
    set_times(work_ / "file_id.diz", utc(1999, 1, 1, 0, 0, 0));
    tree_snapshot before = snapshot(work_);
    const run_result r = extract("test.zip", work_, "file_id.diz");
    EXPECT_TRUE(failed_cleanly(r, extractor));
    EXPECT_EQ(r.exit, c.status);
    EXPECT_EQ(changes(before, snapshot(work_)), "");
  }
}

TEST_F(archiver_test, extract_refuses_damaged_member_data) {
  for (bool deflate : {false, true}) {
    SCOPED_TRACE(deflate ? "deflated" : "stored");
    const std::string text = sample_description + std::string(200, 'x');
    fs::path path = archive({{"FILE_ID.DIZ", text, deflate}, {"README.TXT", "read me"}});
    std::string bytes = read_file(path);
    std::size_t at = data_offset(bytes, "FILE_ID.DIZ");
    // Flips one bit within the data and leaves the headers as they are. In the stored member the
    // space in "Super " becomes a zero byte and the length stays the same, so only the CRC can
    // reveal it.
    bytes[at + 5] = static_cast<char>(bytes[at + 5] ^ 0x20);
    write_file(path, bytes);
    write_file(work_ / "file_id.diz", "old description");
    tree_snapshot before = snapshot(work_);
    EXPECT_TRUE(failed_cleanly(extract("test.zip", work_, "file_id.diz"), extractor));
    EXPECT_EQ(changes(before, snapshot(work_)), "");
  }
}

// A member of exactly the bound is a description; one byte more is refused
// before anything is written, as is one whose headers understate what it
// inflates to. The run may not write more than 1 MiB beyond the bound.
TEST_F(archiver_test, extract_bounds_description_size) {
  struct size_case {
    const char* label;
    std::uint64_t size;
    std::optional<std::uint32_t> stated;  // patched into both headers
    bool accepted;
    rlim_t write_limit;
  } cases[] = {
      {"at the bound", description_bound, {}, true, description_bound + (1 << 20)},
      {"over the bound", description_bound + 1, {}, false, 1 << 20},
      {"inflating beyond its stated size", description_bound + 1, 1000, false, 1 << 20},
  };
  for (const size_case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(work_);
    fs::create_directory(work_);
    // zip would otherwise update the archive of the previous case. On the first round there is
    // nothing to remove, which fs::remove doesn't treat as an error.
    fs::remove(src_ / "test.zip");
    {
      std::ofstream(src_ / "FILE_ID.DIZ", std::ios::binary).close();
      // Growing an empty file gives zeros without writing them, and they deflate at about a
      // thousand to one, so the archive stays small although the member is 64 MiB.
      fs::resize_file(src_ / "FILE_ID.DIZ", c.size);
    }
    zip({"test.zip", "FILE_ID.DIZ"});
    std::string bytes = read_file(src_ / "test.zip");
    if (c.stated) {
      auto put32 = [&](std::size_t at, std::uint32_t v) {
        // Writes the number in little-endian order: 1000 is 0x3e8 and becomes e8 03 00 00.
        for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>(v >> (8 * k));
      };
      // The uncompressed size is at offset 22 of the local header and at offset 24 of the central
      // one. Both are patched to the same value, so comparing the headers can't expose the lie; it
      // shows only while inflating. The first central header is the right one, as there is just
      // one member.
      put32(local_header_offset(bytes, "FILE_ID.DIZ") + 22, *c.stated);
      put32(bytes.find("PK\1\2") + 24, *c.stated);
    }
    write_file(work_ / "test.zip", bytes);
    tree_snapshot before = snapshot(work_);
    run_result r = extract("test.zip", work_, "file_id.diz", with_input("", c.write_limit));
    if (c.accepted) {
      ASSERT_TRUE(succeeded(r));
      EXPECT_EQ(fs::file_size(work_ / "file_id.diz"), c.size);
    } else {
      EXPECT_TRUE(failed_cleanly(r, extractor));
      EXPECT_EQ(changes(before, snapshot(work_)), "");
    }
  }
}

// ------------------------------------------------------------------- adding

TEST_F(archiver_test, add_replaces_match_keeping_stored_name_or_adds_name) {
  struct stored_names_case {
    const char* label;
    std::vector<std::string> stored;
    std::string expected_name;  // of the description afterwards
    std::size_t expected_count;
  } cases[] = {
      {"replace upper case", {"README.TXT", "FILE_ID.DIZ", "PROGRAM.EXE"}, "FILE_ID.DIZ", 3},
      {"replace mixed case", {"File_Id.Diz", "README.TXT"}, "File_Id.Diz", 2},
      {"add when absent", {"README.TXT", "PROGRAM.EXE"}, "file_id.diz", 3},
      {"add beside longer names", {"FILE_ID.DIZ.OLD", "X/FILE_ID.DIZ"}, "file_id.diz", 3},
  };
  for (const stored_names_case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<member_spec> members;
    // Size and seed depend on the index, so no two members are alike and data attached to the
    // wrong name would be noticed. Stored and deflated members alternate.
    for (std::size_t i = 0; i < c.stored.size(); ++i)
      members.push_back({c.stored[i], noise(3000 + i, static_cast<unsigned>(i)), i % 2 == 0});
    fs::path path = archive(members);
    contents old = inspect(path);
    const std::string fresh = "Cleaned description\r\n" + all_bytes();
    write_file(work_ / "file_id.diz", fresh);

    ASSERT_TRUE(succeeded(add("test.zip", work_, "file_id.diz")));
    contents now = inspect(path);
    ASSERT_EQ(now.entries.size(), c.expected_count);
    auto found = now.matching("file_id.diz");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->name, c.expected_name);
    EXPECT_EQ(found[0]->data, fresh);
    // Goes by name, not by position, so this test leaves open where the adder puts the
    // description. The replaced member is skipped, having been checked above.
    for (const member_info& e : old.entries) {
      if (same_ignoring_case(e.name, "file_id.diz")) continue;
      auto same = std::find_if(now.entries.begin(), now.entries.end(),
                               [&](const member_info& n) { return n.name == e.name; });
      ASSERT_NE(same, now.entries.end()) << e.name;
      EXPECT_EQ(same->data, e.data) << e.name;
    }
    tree_snapshot after = snapshot(work_);
    EXPECT_EQ(after.size(), 2u) << changes({}, after);
  }
}

// Where an archive holds two names that differ only in case, both programs
// take the first in the central directory, so that the one extracted is the
// one replaced.
TEST_F(archiver_test, both_programs_take_first_of_case_variants) {
  for (bool upper_first : {true, false}) {
    SCOPED_TRACE(upper_first ? "FILE_ID.DIZ first" : "file_id.diz first");
    fs::remove_all(work_);
    fs::create_directory(work_);
    const std::string first = upper_first ? "FILE_ID.DIZ" : "file_id.diz";
    const std::string second = upper_first ? "file_id.diz" : "FILE_ID.DIZ";
    fs::path path =
        archive({{"README.TXT", "x"}, {first, "first description"}, {second, "second one"}});
    // Extracts in a directory of its own, so that the description written to work for the adder is
    // kept apart from the extracted one.
    fs::create_directory(work_ / "out");
    ASSERT_TRUE(succeeded(extract("../test.zip", work_ / "out", "file_id.diz")));
    EXPECT_EQ(read_file(work_ / "out" / "file_id.diz"), "first description");

    write_file(work_ / "file_id.diz", "cleaned");
    ASSERT_TRUE(succeeded(add("test.zip", work_, "file_id.diz")));
    contents now = inspect(path);
    ASSERT_EQ(now.entries.size(), 3u);
    // The replaced member keeps its place and its spelling, and the variant behind it keeps its
    // data. Had the adder picked the other one, entries 1 and 2 would both be wrong.
    EXPECT_EQ(now.entries[1].name, first);
    EXPECT_EQ(now.entries[1].data, "cleaned");
    EXPECT_EQ(now.entries[2].name, second);
    EXPECT_EQ(now.entries[2].data, "second one");
  }
}

// Members that are not replaced keep their compressed data and method, and
// everything in the archive before the replaced member stays byte for byte.
TEST_F(archiver_test, add_carries_other_members_over_verbatim) {
  write_file(src_ / "README.TXT", std::string(4000, 'r') + "read me\r\n");
  write_file(src_ / "FILE_ID.DIZ", sample_description);
  write_file(src_ / "PROGRAM.BIN", noise(20000, 3));
  write_file(src_ / "MANUAL.DOC", std::string(30000, 'm') + noise(100, 4));
  // Fastest deflate and stored .BIN: recompressing by default would differ.
  zip({"-1", "-n", ".BIN", "-z", "test.zip", "README.TXT", "FILE_ID.DIZ", "PROGRAM.BIN",
       "MANUAL.DOC"},
      "Our BBS - call 555-1234\n");
  fs::copy_file(src_ / "test.zip", work_ / "test.zip");
  const std::string old_bytes = read_file(work_ / "test.zip");
  contents old = inspect(work_ / "test.zip");
  // zip took the comment from standard input because of -z. This makes sure that the fixture has
  // one; otherwise comparing the comments later would only compare two empty strings.
  ASSERT_EQ(old.comment, "Our BBS - call 555-1234");

  write_file(work_ / "file_id.diz", "Cleaned\r\n");
  ASSERT_TRUE(succeeded(add("test.zip", work_, "file_id.diz")));
  const std::string new_bytes = read_file(work_ / "test.zip");
  contents now = inspect(work_ / "test.zip");
  EXPECT_EQ(now.comment, old.comment);
  ASSERT_EQ(now.entries.size(), old.entries.size());
  for (std::size_t i = 0; i < old.entries.size(); ++i) {
    const member_info &o = old.entries[i], &n = now.entries[i];
    EXPECT_EQ(n.name, o.name);
    if (o.name == "FILE_ID.DIZ") {
      EXPECT_EQ(n.data, "Cleaned\r\n");
      continue;
    }
    EXPECT_EQ(n.method, o.method) << o.name;
    EXPECT_EQ(n.crc, o.crc) << o.name;
    // Compares the compressed streams, which is stricter than comparing the data: a member that
    // was unpacked and packed again could have the same data and CRC but other bytes here.
    EXPECT_EQ(n.raw, o.raw) << o.name;
    EXPECT_EQ(n.mtime, o.mtime) << o.name;
    EXPECT_EQ(n.attributes, o.attributes) << o.name;
  }
  std::size_t start = local_header_offset(old_bytes, "FILE_ID.DIZ");
  // All bytes before the old description's local header, which include the whole of README.TXT,
  // must be the same in both archives.
  EXPECT_EQ(new_bytes.compare(0, start, old_bytes, 0, start), 0);

  run_result test = run({"unzip", "-tq", "test.zip"}, work_);
  // unzip -t reads every member and checks its CRC, which gives a second opinion independent of
  // libzip.
  EXPECT_EQ(test.exit, 0) << test;
}

TEST_F(archiver_test, add_dates_member_with_file_time_in_local_time) {
  eastern_time eastern;
  struct date_case {
    const char* label;
    time_t mtime;
  } cases[] = {
      {"winter, odd second", utc(2004, 1, 15, 17, 30, 45)},
      {"summer, even second", utc(2010, 6, 7, 12, 9, 10)},
  };
  for (const date_case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path path =
        archive({{"FILE_ID.DIZ", sample_description, true, {{(20 << 9) | (1 << 5) | 1, 0}}},
                 {"README.TXT", "x"}});
    write_file(work_ / "file_id.diz", "cleaned");
    set_times(work_ / "file_id.diz", c.mtime);
    ASSERT_TRUE(succeeded(add("test.zip", work_, "file_id.diz")));
    // libzip reads the MS-DOS date and time as local time too.
    time_t stored = inspect(path).entries[0].mtime;
    // MS-DOS times have a resolution of two seconds. A file time ending in :45 can only be stored
    // as :44 or :46, both of which are one second off. An error in the time zone would be at least
    // an hour.
    EXPECT_LE(std::abs(static_cast<long>(stored - c.mtime)), 1L)
        << "stored " << stored << " expected " << c.mtime;
  }
}

// Info-ZIP's zip records times in extra fields too, and extractors prefer
// them; a replaced member must not keep the old description's date there.
TEST_F(archiver_test, add_leaves_no_stale_date_for_extractors) {
  write_file(src_ / "FILE_ID.DIZ", sample_description);
  set_times(src_ / "FILE_ID.DIZ", utc(1995, 5, 5, 5, 5, 5));
  zip({"test.zip", "FILE_ID.DIZ"});
  fs::copy_file(src_ / "test.zip", work_ / "test.zip");
  write_file(work_ / "file_id.diz", "cleaned");
  const time_t fresh = utc(2011, 11, 11, 11, 11, 12);
  set_times(work_ / "file_id.diz", fresh);
  ASSERT_TRUE(succeeded(add("test.zip", work_, "file_id.diz")));

  fs::create_directory(root_ / "unzipped");
  run_result r = run(
      {"unzip", "-q", (work_ / "test.zip").string(), "-d", (root_ / "unzipped").string()}, root_);
  ASSERT_EQ(r.exit, 0) << r;
  time_t got = lstat_of(root_ / "unzipped" / "FILE_ID.DIZ").st_mtime;
  // unzip sets the file's date from the extra field if there is one. The 1995 date left there
  // would show up here, while two seconds allow for the resolution of the MS-DOS time.
  EXPECT_LE(std::abs(static_cast<long>(got - fresh)), 2L) << "got " << got;
}

TEST_F(archiver_test, add_keeps_archive_mode_and_times) {
  for (mode_t mode : {0600, 0640, 0664, 0606}) {
    SCOPED_TRACE(::testing::Message() << "mode " << std::oct << mode);
    fs::path path = archive({{"README.TXT", "x"}, {"FILE_ID.DIZ", sample_description}});
    // The mode is set with chmod after creation, so the umask has no part in it, and before the
    // times.
    chmod(path.c_str(), mode);
    // Access and modification times differ, so swapping them would be noticed, and the 123456789
    // nanoseconds would come out as 123456000 if a program kept only microseconds.
    const struct timespec times[2] = {{utc(2001, 1, 1, 0, 0, 0), 5},
                                      {utc(2000, 1, 1, 0, 0, 0), 123456789}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
    write_file(work_ / "file_id.diz", "cleaned");

    ASSERT_TRUE(succeeded(add("test.zip", work_, "file_id.diz")));
    struct stat st = lstat_of(path);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(st.st_mtim.tv_sec, times[1].tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, times[1].tv_nsec);
    EXPECT_EQ(st.st_atim.tv_sec, times[0].tv_sec);
    EXPECT_EQ(st.st_atim.tv_nsec, times[0].tv_nsec);
    // Comes after the checks of the times, because reading the archive may move its access time.
    EXPECT_EQ(inspect(path).matching("file_id.diz").at(0)->data, "cleaned");
  }
}

// Someone who shares a group-writable file area with the archive's owner
// cleans the archive: the new one can't be theirs, but keeps the group
// that shares it. Where the runner can keep neither, the archive stays.
TEST_F(archiver_test, add_keeps_group_where_it_cannot_keep_owner) {
  // Giving files to other owners and starting a program under another user's number both need
  // root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the adder as another user";
  constexpr uid_t nobody = 65534;
  constexpr gid_t board = 4242;  // a group of the board's keepers
  // mkdtemp leaves the root closed to others, so the other user could not even reach work without
  // this.
  fs::permissions(root_, fs::perms(0755));
  fs::permissions(work_, fs::perms(0777));
  if (auto why = test_support::others_cannot_run(nobody)) GTEST_SKIP() << *why;
  const std::string reachable_adder = test_support::programs_for_others().adder;
  struct sharing {
    const char* label;
    std::vector<gid_t> runner_groups;
    mode_t dir_mode, archive_mode;
    bool cleaned;
  } cases[] = {
      {"runner in the archive's group", {board}, 0775, 0664, true},
      {"runner in neither owner nor group", {}, 0777, 0666, false},
  };
  for (const sharing& c : cases) {
    SCOPED_TRACE(c.label);
    fs::path area = work_ / "area";
    fs::remove_all(area);
    fs::create_directory(area);
    fs::path path = archive({{"README.TXT", "x"}, {"FILE_ID.DIZ", sample_description}});
    fs::rename(path, area / "test.zip");
    path = area / "test.zip";
    ASSERT_EQ(chown(area.c_str(), 0, board), 0);
    ASSERT_EQ(chown(path.c_str(), 0, board), 0);
    // Set after chown and with explicit modes, so neither the umask nor the change of owner
    // affects what the runner finds.
    chmod(area.c_str(), c.dir_mode);
    chmod(path.c_str(), c.archive_mode);
    write_file(work_ / "file_id.diz", "cleaned");
    ASSERT_EQ(chown((work_ / "file_id.diz").c_str(), nobody, nobody), 0);  // the runner's own
    const std::string before = read_file(path);

    run_result r = run({reachable_adder, "-a", "area/test.zip", "file_id.diz"}, work_,
                       as_user(nobody, c.runner_groups));
    struct stat st = lstat_of(path);
    EXPECT_EQ(st.st_gid, board);
    if (c.cleaned) {
      ASSERT_TRUE(succeeded(r));
      EXPECT_EQ(st.st_uid, nobody);
      EXPECT_EQ(st.st_mode & 07777, c.archive_mode);
      EXPECT_EQ(inspect(path).matching("file_id.diz").at(0)->data, "cleaned");
    } else {
      EXPECT_TRUE(failed_cleanly(r, adder));
      EXPECT_EQ(st.st_uid, 0u);
      EXPECT_EQ(read_file(path), before);
    }
    // Lists the area after both outcomes: a temporary file left beside the archive would lie in a
    // directory shared with others.
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(area)) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"test.zip"});
  }
}

// What the file system keeps about the archive beside its bytes comes over
// to the new one: user attributes and an access list.
TEST_F(archiver_test, add_keeps_extended_attributes_and_access_lists) {
  fs::path path = archive({{"README.TXT", "x"}, {"FILE_ID.DIZ", sample_description}});
  const std::string value = "board 7, area utils";
  if (setxattr(path.c_str(), "user.origin", value.data(), value.size(), 0) != 0)
    GTEST_SKIP() << "the file system takes no user attributes: " << std::strerror(errno);
  const std::string acl = "getfacl --absolute-names --omit-header " + path.string();
  // Grants by number, so that neither the user nor the group has to exist for setfacl. A nonzero
  // status from the shell, whether the tool or the support is missing, gives false.
  const bool with_acl =
      std::system(("setfacl -m u:65534:r,g:4242:rw " + path.string() + " 2>/dev/null").c_str()) ==
      0;
  auto acl_of = [&] {
    run_result r = run({"sh", "-c", acl}, work_);
    return r.out;
  };
  const std::string acl_before = with_acl ? acl_of() : "";
  write_file(work_ / "file_id.diz", "cleaned");

  ASSERT_TRUE(succeeded(add("test.zip", work_, "file_id.diz")));
  char got[64] = {};
  ssize_t n = getxattr(path.c_str(), "user.origin", got, sizeof got);
  // getxattr gives -1 when the attribute is missing. That counts as length 0 here, so the
  // comparison fails instead of building a string with a huge size.
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), value);
  if (with_acl) {
    // Proves that the list was really in place before the run. Without it, two empty outputs of
    // getfacl would pass as equal.
    EXPECT_NE(acl_before.find("user:nobody:r--"), std::string::npos) << acl_before;
    EXPECT_EQ(acl_of(), acl_before);
  } else {
    ADD_FAILURE() << "setfacl is missing or the file system takes no access lists";
  }
  EXPECT_EQ(inspect(path).matching("file_id.diz").at(0)->data, "cleaned");
}

// The adder reads the description and rewrites the archive only through
// their own names: a link could hand it a file only root may read, and a
// rename leaves a second name holding the old, tagged archive.
TEST_F(archiver_test, add_refuses_links_and_second_names) {
  struct linked {
    const char* label;
    std::function<void(const fs::path& archive)> plant;
  } cases[] = {
      {"description a symbolic link",
       [&](const fs::path&) {
         write_file(src_ / "secret", "root's own");
         fs::create_symlink(src_ / "secret", work_ / "file_id.diz");
       }},
      {"description with a second name",
       [&](const fs::path&) {
         write_file(src_ / "secret", "root's own");
         fs::create_hard_link(src_ / "secret", work_ / "file_id.diz");
       }},
      {"archive with a second name",
       [&](const fs::path& a) {
         write_file(work_ / "file_id.diz", "cleaned");
         fs::create_hard_link(a, src_ / "other-name.zip");
       }},
  };
  for (const linked& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(work_);
    fs::create_directory(work_);
    fs::remove_all(src_);
    fs::create_directory(src_);
    fs::path path = archive({{"README.TXT", "x"}, {"FILE_ID.DIZ", sample_description}});
    // Runs after the archive exists, since the last case links to it, and before the snapshots, so
    // that what it creates belongs to the state that must stay.
    c.plant(path);
    // The other names lie in src, so it is compared too: a write through a link would leave work
    // looking the same and change the file there.
    tree_snapshot before = snapshot(work_), elsewhere = snapshot(src_);
    EXPECT_TRUE(failed_cleanly(add("test.zip", work_, "file_id.diz"), adder));
    EXPECT_EQ(changes(before, snapshot(work_)), "");
    EXPECT_EQ(changes(elsewhere, snapshot(src_)), "");
  }
}

// Archives the adder must leave exactly as they are.
TEST_F(archiver_test, add_refuses_and_leaves_archive_untouched) {
  struct refused_archive {
    const char* label;
    std::function<std::string(archiver_test&)> prepare;  // returns the archive argument
  };
  // Root may write to these files in spite of their modes, so when the tests run as root a refusal
  // must come from the adder looking at the mode, not from a failed open.
  auto read_only = [](mode_t mode) {
    return [mode](archiver_test& t) {
      fs::path p = t.archive({{"FILE_ID.DIZ", sample_description}});
      chmod(p.c_str(), mode);
      return std::string("test.zip");
    };
  };
  std::vector<refused_archive> cases = {
      {"mode 0444", read_only(0444)},
      {"mode 0400", read_only(0400)},
      {"mode 0555", read_only(0555)},
      {"mode 0000", read_only(0000)},
      {"symbolic link",
       [](archiver_test& t) {
         t.archive({{"FILE_ID.DIZ", sample_description}}, "real.zip");
         fs::create_symlink("real.zip", t.work_ / "test.zip");
         return std::string("test.zip");
       }},
      // Fails while copying the member after the description: its local
      // header claims a name and extra field running past the end.
      {"member after it damaged",
       [](archiver_test& t) {
         fs::path p =
             t.archive({{"FILE_ID.DIZ", sample_description}, {"README.TXT", noise(100000, 1)}});
         std::string bytes = read_file(p);
         std::size_t at = local_header_offset(bytes, "README.TXT");
         // Sets the lengths of the name and of the extra field to 65535 each. The data would start
         // 30 + 131070 bytes behind the header, past the end of an archive of about 100000 bytes.
         // The central directory stays intact.
         for (std::size_t k = 26; k < 30; ++k) bytes[at + k] = '\xff';
         write_file(p, bytes);
         return std::string("test.zip");
       }},
  };
  for (const refused_archive& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(work_);
    fs::create_directory(work_);
    std::string arg = c.prepare(*this);
    write_file(work_ / "file_id.diz", "cleaned");
    tree_snapshot before = snapshot(work_);
    EXPECT_TRUE(failed_cleanly(add(arg, work_, "file_id.diz"), adder));
    EXPECT_EQ(changes(before, snapshot(work_)), "");
  }
}

TEST_F(archiver_test, add_refuses_description_over_bound) {
  archive({{"FILE_ID.DIZ", sample_description}});
  {
    std::ofstream(work_ / "file_id.diz").close();
    // Sparse, so the file takes next to no disk space. One byte over the bound is the smallest
    // size that must be refused.
    fs::resize_file(work_ / "file_id.diz", description_bound + 1);
  }
  tree_snapshot before = snapshot(work_);
  EXPECT_TRUE(failed_cleanly(add("test.zip", work_, "file_id.diz"), adder));
  EXPECT_EQ(changes(before, snapshot(work_)), "");
}

// A member the extractor refuses (a link, an encrypted member) is refused
// by the adder too: its attributes and method could not be kept for a plain
// description, so the archive stays as it is.
TEST_F(archiver_test, add_refuses_member_it_could_not_keep) {
  struct refused_member {
    const char* label;
    std::vector<std::string> zip_options;
    bool link;
  } cases[] = {
      {"symbolic link", {"-y"}, true},
      {"encrypted", {"-P", "secret"}, false},
  };
  for (const refused_member& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove_all(src_);
    fs::create_directory(src_);
    fs::remove_all(work_);
    fs::create_directory(work_);
    write_file(src_ / "README.TXT", "read me");
    // The two cases share the names and the order of the members; only the kind of the FILE_ID.DIZ
    // member differs.
    if (c.link)
      fs::create_symlink("README.TXT", src_ / "FILE_ID.DIZ");
    else
      write_file(src_ / "FILE_ID.DIZ", sample_description);
    std::vector<std::string> options = c.zip_options;
    options.insert(options.end(), {"test.zip", "README.TXT", "FILE_ID.DIZ"});
    zip(options);
    fs::copy_file(src_ / "test.zip", work_ / "test.zip");
    write_file(work_ / "file_id.diz", "cleaned");

    tree_snapshot before = snapshot(work_);
    EXPECT_TRUE(failed_cleanly(add("test.zip", work_, "file_id.diz"), adder));
    EXPECT_EQ(changes(before, snapshot(work_)), "");
  }
}

// --------------------------------------------------------------------- both

TEST_F(archiver_test, zip64_archive) {
  write_file(src_ / "FILE_ID.DIZ", sample_description);
  write_file(src_ / "README.TXT", noise(10000, 9));
  // -fz forces the ZIP64 structures, which zip would not need for such small members. The
  // assertion below looks for the signature of the ZIP64 end record to prove that they are there.
  zip({"-fz", "test.zip", "FILE_ID.DIZ", "README.TXT"});
  fs::copy_file(src_ / "test.zip", work_ / "test.zip");
  ASSERT_NE(read_file(work_ / "test.zip").find("PK\6\6"), std::string::npos)
      << "fixture has no ZIP64 end of central directory";

  ASSERT_TRUE(succeeded(extract("test.zip", work_, "file_id.diz")));
  EXPECT_EQ(read_file(work_ / "file_id.diz"), sample_description);
  write_file(work_ / "file_id.diz", "cleaned");
  ASSERT_TRUE(succeeded(add("test.zip", work_, "file_id.diz")));
  contents now = inspect(work_ / "test.zip");
  ASSERT_EQ(now.entries.size(), 2u);
  EXPECT_EQ(now.entries[0].data, "cleaned");
  EXPECT_EQ(now.entries[1].data, noise(10000, 9));
  run_result r = run({"unzip", "-tq", "test.zip"}, work_);
  EXPECT_EQ(r.exit, 0) << r;
}

// The archive path is handed over as it is, never through a shell.
TEST_F(archiver_test, archive_paths_are_opaque) {
  const std::string names[] = {
      "with space.zip",     "quote'\"s.zip",      "semi;colon.zip",
      "$(touch pwned).zip", "`touch pwned`.zip",  "-leading.zip",
      "new\nline.zip",      "\xff\xfe bytes.zip", "area dir/sub'dir/in.zip",
  };
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    fs::remove_all(work_);
    fs::create_directory(work_);
    // For a name without a slash the parent is work itself, which already exists, and the call
    // does nothing.
    fs::create_directories((work_ / name).parent_path());
    archive({{"README.TXT", "x"}, {"FILE_ID.DIZ", sample_description}}, name);

    ASSERT_TRUE(succeeded(extract(name, work_, "file_id.diz")));
    EXPECT_EQ(read_file(work_ / "file_id.diz"), sample_description);
    write_file(work_ / "file_id.diz", "cleaned");
    ASSERT_TRUE(succeeded(add(name, work_, "file_id.diz")));
    EXPECT_EQ(inspect(work_ / name).entries[1].data, "cleaned");
    tree_snapshot after = snapshot(work_);
    // If a shell had seen the path, the commands in two of the names would have run and created
    // this file in the working directory.
    EXPECT_EQ(after.count("pwned"), 0u);
    EXPECT_TRUE(fs::directory_entry(work_ / name).is_regular_file());
    // The archive, the description and one directory for each slash. "area dir/sub'dir/in.zip" has
    // two slashes and gives 4 entries.
    std::size_t expected = 2 + std::count(name.begin(), name.end(), '/');
    EXPECT_EQ(after.size(), expected) << changes({}, after);
  }
}

// Wrong invocations and archives that aren't ones: one line on standard
// error, a nonzero exit, and the working directory exactly as it was.
// Started with the standard handles closed, as some daemons start their
// children: the files the programs open must not become their standard
// handles, and each reports what happened.
TEST_F(archiver_test, run_with_standard_handles_closed) {
  fs::path path = archive({{"README.TXT", "x"}, {"FILE_ID.DIZ", sample_description}});
  // The shell closes handles 0, 1 and 2 for the program alone, so its own echo still reaches the
  // captured output and the test sees the exit status. The program path comes in as $0 and is
  // quoted, so its characters don't matter.
  auto status = [&](const std::string& program, const std::string& option) {
    run_result r = run(
        {"sh", "-c", "\"$0\" " + option + " test.zip file_id.diz <&- >&- 2>&-; echo $?", program},
        work_);
    return r.out;
  };
  EXPECT_EQ(status(extractor, "-o"), "0\n");
  EXPECT_EQ(read_file(work_ / "file_id.diz"), sample_description);
  write_file(work_ / "file_id.diz", "cleaned");
  EXPECT_EQ(status(adder, "-a"), "0\n");
  // Opened files take the lowest free handles, so the archive could become handle 1 and receive
  // the report line. A readable archive with the new description rules that out.
  EXPECT_EQ(inspect(path).matching("file_id.diz").at(0)->data, "cleaned");
}

TEST_F(archiver_test, bad_invocations_fail_cleanly) {
  fs::path good = archive({{"README.TXT", noise(2000, 5)}, {"FILE_ID.DIZ", sample_description}});
  const std::string bytes = read_file(good);
  write_file(work_ / "file_id.diz", "old description");
  write_file(work_ / "text.zip", "This is not an archive.\r\n");
  write_file(work_ / "empty.zip", "");
  // The cuts leave one byte, the bare signature, the fixed part of a local header, half the
  // archive, all but the 22-byte end record, and all but the last byte.
  for (std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{30}, bytes.size() / 2,
                          bytes.size() - 22, bytes.size() - 1})
    write_file(work_ / ("cut" + std::to_string(cut) + ".zip"), bytes.substr(0, cut));
  fs::create_directory(work_ / "dir.zip");
  fs::create_directory(work_ / "dir.diz");
  // Opening a FIFO to read normally waits for a writer, and there is none. A program that opened
  // it that way would hang until run's time limit instead of failing at once.
  ASSERT_EQ(mkfifo((work_ / "fifo.zip").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((work_ / "fifo.diz").c_str(), 0600), 0);
  // Taken once for all cases. As no run may change the directory, each one starts from this same
  // state.
  const tree_snapshot before = snapshot(work_);

  std::vector<std::vector<std::string>> archive_cases = {
      {"text.zip"}, {"empty.zip"}, {"missing.zip"}, {"dir.zip"}, {"fifo.zip"}, {"/dev/null"}};
  // Must list the same cuts as the loop above. A name that was never written would fail too, but
  // as a missing file, and the truncated archive would go untested.
  for (std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{30}, bytes.size() / 2,
                          bytes.size() - 22, bytes.size() - 1})
    archive_cases.push_back({"cut" + std::to_string(cut) + ".zip"});

  struct program_case {
    std::string path, option, other_option;
  } programs[] = {{extractor, "-o", "-a"}, {adder, "-a", "-o"}};
  for (const program_case& p : programs) {
    std::vector<std::vector<std::string>> cases = {
        {},
        {p.option},
        {p.option, "test.zip"},
        {p.option, "test.zip", "file_id.diz", "extra"},
        {"-x", "test.zip", "file_id.diz"},
        {p.other_option, "test.zip", "file_id.diz"},
        {"", "test.zip", "file_id.diz"},
        {p.option + p.option, "test.zip", "file_id.diz"},
        {p.option, "test.zip", ""},
        {p.option, "test.zip", "../file_id.diz"},
        {p.option, "test.zip", "sub/file_id.diz"},
    };
    for (const auto& a : archive_cases) cases.push_back({p.option, a[0], "file_id.diz"});
    // Only the adder reads a file of this name, so only for it is a missing, a directory or a FIFO
    // description a case of its own.
    if (p.path == adder)
      for (const char* name : {"missing.diz", "dir.diz", "fifo.diz"})
        cases.push_back({p.option, "test.zip", name});
    for (const auto& args : cases) {
      std::string label = fs::path(p.path).filename().string();
      // Brackets around each argument make an empty one visible in the trace of a failure.
      for (const auto& a : args) label += " [" + a + "]";
      SCOPED_TRACE(label);
      std::vector<std::string> argv = {p.path};
      argv.insert(argv.end(), args.begin(), args.end());
      EXPECT_TRUE(failed_cleanly(run(argv, work_), p.path));
      EXPECT_EQ(changes(before, snapshot(work_)), "");
    }
  }
}

TEST_F(archiver_test, ten_thousand_members) {
  std::vector<member_spec> members;
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%05d.TXT", i);
    members.push_back({name, "member " + std::to_string(i) + "\r\n", i % 3 == 0});
  }
  // Replaces a member in the middle, so there are thousands to carry over both before and behind
  // the description.
  members[5000] = {"FILE_ID.DIZ", sample_description};
  fs::path path = archive(members);
  write_file(work_ / "file_id.diz", "cleaned");

  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(succeeded(add("test.zip", work_, "file_id.diz")));
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // A generous limit, meant to catch work that grows with the square of the number of members and
  // not to measure speed. Only the adder's run is timed, not building or checking the archive.
  EXPECT_LT(seconds, 20.0);

  contents now = inspect(path);
  ASSERT_EQ(now.entries.size(), members.size());
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(now.entries[i].name, members[i].name);
    EXPECT_EQ(now.entries[i].data, i == 5000 ? "cleaned" : members[i].data) << i;
  }
  fs::create_directory(work_ / "out");
  ASSERT_TRUE(succeeded(extract("../test.zip", work_ / "out", "file_id.diz")));
  EXPECT_EQ(read_file(work_ / "out" / "file_id.diz"), "cleaned");
}

}  // namespace
