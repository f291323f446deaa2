// SIGKILL at a random point of the comment commands, and of a run that
// cleans comments: every archive is at every moment either exactly as it was
// or holds its new description and its new comment both, never one of them
// alone; the comment file is the old one, absent, or whole; and nothing is
// left but the adder's complete new archive under its hidden name. The
// delays come from a seeded generator; the seed is printed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fault_kit.h"
#include "tests/support/zip_comment.h"

namespace fs = std::filesystem;
using namespace faults;

namespace {

const std::string old_comment =
    "The Rusty Anchor\r\nDistributed by The IFDC FileGate Project (sm)\r\n";
const std::string new_comment = "The Rusty Anchor\r\n";

// The archive's comment as python's zipfile reads it, or "<error>".
std::string comment_of(const std::string& archive) {
  return test_support::capture_output(
      "python3 -c 'import sys, zipfile\n"
      "try: sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).comment)\n"
      "except Exception: print(\"<error>\")' " +
      shell_quote(archive));
}

void set_comment(const std::string& archive, const std::string& comment) {
  ASSERT_TRUE(test_support::set_comment_with_python(archive, comment));
}

enum class state { identical, cleaned, damaged };

struct expected {
  std::string pristine;            // the archive's bytes as made
  std::vector<member_data> after;  // its members once cleaned
  std::string comment_after;
};

state judge(const std::string& path, const expected& e) {
  if (read_file(path) == e.pristine) return state::identical;
  auto members = members_of(path);
  return members && *members == e.after && comment_of(path) == e.comment_after &&
                 unzip_tests_ok(path)
             ? state::cleaned
             : state::damaged;
}

// Starts the program, kills it after `us` microseconds (with its process
// group when it leads one), and waits for it and for any orphan of it.
outcome killed_after(const launch& how, std::int64_t us) {
  auto began = std::chrono::steady_clock::now();
  int out;
  pid_t pid = start(how, &out);
  std::this_thread::sleep_for(std::chrono::microseconds(us));
  kill(how.own_group ? -pid : pid, SIGKILL);
  outcome r = finish(pid, out, began);
  while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
  return r;
}

std::int64_t us_of(std::chrono::duration<double> d) {
  return std::chrono::duration_cast<std::chrono::microseconds>(d).count();
}

// The archivers' comment commands alone, killed while they work on an
// archive of a few MiB.
TEST(comment_killed, archivers_at_random_points) {
  const int runs = 30;
  std::mt19937_64 rng(seed_for("comment_killed.archivers_at_random_points"));
  temp_dir made, work;
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < 6; ++i) {
    std::string data(512 * 1024, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    members.push_back({"PART" + std::to_string(i) + ".BIN", data});
    if (i == 2) members.push_back({"FILE_ID.DIZ", tagged});
  }
  zip_cli(made / "BIG.ZIP", members);
  set_comment(made / "BIG.ZIP", old_comment);
  const std::string pristine = read_file(made / "BIG.ZIP");
  std::vector<member_data> as_made = *members_of(made / "BIG.ZIP"), cleaned_members = as_made;
  for (member_data& m : cleaned_members)
    if (m.name == "FILE_ID.DIZ") m.data = cleaned;

  struct command {
    const char* label;
    std::vector<std::string> args;
    expected want;
  } commands[] = {
      {"pkzip.exe -z",
       {adder_bin(), "-z", "BIG.ZIP", "comment.$$$"},
       {pristine, as_made, new_comment}},
      {"pkzip.exe -a ... -z",
       {adder_bin(), "-a", "BIG.ZIP", "file_id.diz", "-z", "comment.$$$"},
       {pristine, cleaned_members, new_comment}},
      {"pkunzip.exe -z", {extractor_bin(), "-z", "BIG.ZIP", "comment.$$$"}, {pristine, {}, ""}},
  };
  const std::string area = work / "area";
  for (const command& c : commands) {
    SCOPED_TRACE(c.label);
    const bool extracting = c.args[0] == extractor_bin();
    auto fresh = [&] {
      fs::remove_all(area);
      fs::create_directory(area);
      fs::copy_file(made / "BIG.ZIP", area + "/BIG.ZIP");
      write_file(area + "/file_id.diz", cleaned);
      write_file(area + "/comment.$$$", extracting ? "an older comment" : new_comment);
      fs::permissions(area + "/comment.$$$", fs::perms::owner_read | fs::perms::owner_write);
      launch how;
      how.dir = area;
      how.argv = c.args;
      return how;
    };
    outcome full = run(fresh());
    ASSERT_EQ(full.status, 0) << full.output;
    const std::int64_t span = us_of(full.elapsed);
    int counts[3] = {}, left = 0;
    for (int i = 0; i < runs; ++i) {
      SCOPED_TRACE("run " + std::to_string(i));
      const outcome r =
          killed_after(fresh(), std::uniform_int_distribution<std::int64_t>(0, span * 6 / 5)(rng));
      if (extracting) {
        // The archive is only read; the comment file is the older one, the
        // whole comment, or none: a kill between the removal of the old file
        // and the link of the new one leaves no file, never a part of one.
        EXPECT_EQ(read_file(area + "/BIG.ZIP"), pristine);
        const bool there = fs::exists(area + "/comment.$$$");
        const std::string now = there ? read_file(area + "/comment.$$$") : "";
        EXPECT_TRUE(!there || now == "an older comment" || now == old_comment) << now;
        ++counts[there && now == old_comment ? 1 : 0];
      } else {
        const state s = judge(area + "/BIG.ZIP", c.want);
        EXPECT_NE(s, state::damaged);
        ++counts[static_cast<int>(s)];
      }
      for (const auto& e : fs::directory_iterator(area)) {
        const std::string n = e.path().filename();
        if (n == "BIG.ZIP" || n == "file_id.diz" || n == "comment.$$$") continue;
        // Only a killed adder leaves a file, its new archive, whole.
        EXPECT_TRUE(!extracting && r.status == 128 + SIGKILL &&
                    n.starts_with(".BIG.ZIP.dizscrub-rewrite.") &&
                    judge(area + "/" + n, c.want) == state::cleaned)
            << n;
        ++left;
      }
    }
    std::printf(
        "%s killed %d times (full run %.1f ms): %d as before, %d done, %d damaged, %d left\n",
        c.label, runs, span / 1000.0, counts[0], counts[1], counts[2], left);
  }
}

// dizscrub with comments over a small area, killed at random: each archive
// holds both its cleaned description and its cleaned comment, or neither.
TEST(comment_killed, run_with_comments_at_random_points) {
  const int runs = 30, count = 12;
  std::mt19937_64 rng(seed_for("comment_killed.run_with_comments_at_random_points"));
  temp_dir made, work, config;
  std::vector<std::pair<std::string, expected>> archives;
  for (int i = 0; i < count; ++i) {
    const std::string name = "TOOL" + std::to_string(i) + ".ZIP";
    std::string data(std::uniform_int_distribution<std::size_t>(1000, 200000)(rng), '\0');
    for (char& c : data) c = static_cast<char>(rng() % 7);
    zip_cli(made / name, {{"FILE_ID.DIZ", tagged}, {"DATA.BIN", data}});
    set_comment(made / name, old_comment);
    expected e{read_file(made / name), *members_of(made / name), new_comment};
    for (member_data& m : e.after)
      if (m.name == "FILE_ID.DIZ") m.data = cleaned;
    archives.push_back({name, e});
  }
  write_file(config / "tags", "comments\ninclude-defaults\nstrip Distributed by\n");
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string area = work / "area";
  auto fresh = [&] {
    fs::remove_all(area);
    fs::create_directory(area);
    for (const auto& [name, e] : archives) fs::copy_file(made / name, area + "/" + name);
    launch how = scrub_in(area, "*.ZIP");
    how.env["DIZSCRUB_TAGS"] = config / "tags";
    how.own_group = true;
    return how;
  };
  outcome full = run(fresh());
  ASSERT_EQ(full.status, 0) << full.output;
  for (const auto& [name, e] : archives) ASSERT_EQ(judge(area + "/" + name, e), state::cleaned);
  const std::int64_t span = us_of(full.elapsed);

  int done = 0;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    killed_after(fresh(), std::uniform_int_distribution<std::int64_t>(0, span * 9 / 10)(rng));
    for (const auto& [name, e] : archives) {
      const state s = judge(area + "/" + name, e);
      EXPECT_NE(s, state::damaged) << name;
      done += s == state::cleaned;
    }
  }
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  std::printf(
      "%d runs with comments over %d archives killed (full run %.0f ms): %d archives done\n", runs,
      count, span / 1000.0, done);
}

}  // namespace
