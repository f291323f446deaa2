// SIGKILL at a random point: nothing can be cleaned up then, so what is on
// disk must already be safe at every moment. After each kill every archive
// is either exactly as it was or completely cleaned, and sound. The delays
// come from a seeded generator; the seed is printed.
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

namespace fs = std::filesystem;
using namespace faults;
using namespace std::chrono_literals;

namespace {

struct archive_case {
  std::string name;
  std::vector<member_data> before;  // the members as made
  std::vector<member_data> after;   // the members once cleaned
};

// How one killed run left an archive.
enum class state { identical, cleaned, damaged };

state judge(const std::string& path, const std::string& pristine, const archive_case& a) {
  std::string now = read_file(path);
  if (now == pristine) return state::identical;
  auto members = members_of(path);
  return members && *members == a.after ? state::cleaned : state::damaged;
}

// Names in dir that begin with '.', which the search never visits.
std::vector<std::string> hidden_files(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

// A file a killed adder left under a temporary name. The adder gives its
// new archive a name only once it is complete and flushed, just before the
// rename, so anything left must be the archive it was rewriting, whole and
// cleaned, under a name that says so. The extractor leaves nothing: its
// description gets no name but its own.
bool complete_leftover(const std::string& path, const std::vector<archive_case>& archives) {
  const std::string name = fs::path(path).filename();
  for (const archive_case& a : archives) {
    if (!name.starts_with("." + a.name + ".dizscrub-rewrite.")) continue;
    auto members = members_of(path);
    return members && *members == a.after;
  }
  return false;
}

void sleep_for_us(std::int64_t us) { std::this_thread::sleep_for(std::chrono::microseconds(us)); }

class faults_killed : public ::testing::Test {
 protected:
  // An archive per description, each with a text member and a binary one
  // of a random size, made once into pristine_.
  void make_area(std::mt19937_64& rng, int count) {
    for (int i = 0; i < count; ++i) {
      archive_case a;
      a.name = "TOOL" + std::to_string(i) + ".ZIP";
      const std::string title =
          "Tool " + std::to_string(i) + " - does thing " + std::to_string(i) + "\r\n";
      std::string data(std::uniform_int_distribution<std::size_t>(1000, 100000)(rng), '\0');
      for (char& c : data) c = static_cast<char>(rng() % 7);  // compresses somewhat
      std::vector<std::pair<std::string, std::string>> members = {
          {"FILE_ID.DIZ", title + tagged}, {"README.TXT", "read me " + title}, {"DATA.BIN", data}};
      if (i % 2) std::swap(members[0], members[2]);  // the description last
      zip_cli(pristine_ / a.name, members);
      auto made = members_of(pristine_ / a.name);
      ASSERT_TRUE(made);
      a.before = a.after = *made;
      for (member_data& m : a.after)
        if (m.name == "FILE_ID.DIZ") m.data = title + cleaned;
      archives_.push_back(a);
    }
  }

  // The area as made, in a fresh directory.
  void restore(const std::string& dir) {
    fs::remove_all(dir);
    fs::create_directory(dir);
    for (const archive_case& a : archives_) fs::copy_file(pristine_ / a.name, dir + "/" + a.name);
  }

  // Every archive in dir identical or cleaned and sound; returns how many
  // were cleaned.
  int check_area(const std::string& dir, bool all_cleaned) {
    int cleaned_count = 0;
    for (const archive_case& a : archives_) {
      state s = judge(dir + "/" + a.name, read_file(pristine_ / a.name), a);
      EXPECT_NE(s, state::damaged) << a.name;
      if (all_cleaned) {
        EXPECT_EQ(s, state::cleaned) << a.name;
      }
      if (s == state::cleaned) ++cleaned_count;
    }
    // One unzip for the whole area; archive by archive only to name a failure.
    if (run_shell("cd " + shell_quote(dir) + " && unzip -tqq '*.ZIP' >/dev/null 2>&1") != 0) {
      for (const archive_case& a : archives_) {
        EXPECT_TRUE(unzip_tests_ok(dir + "/" + a.name)) << a.name;
      }
    }
    return cleaned_count;
  }

  temp_dir pristine_, work_;
  std::vector<archive_case> archives_;
};

// dizscrub over a file area, killed after a random delay. Every other run only
// dizscrub is killed and the archiver it is running finishes as an orphan; the
// others kill the archiver with it. Every fifth killed area is then cleaned
// by a run left to finish: a killed run leaves nothing in its way.
TEST_F(faults_killed, scrub_at_random_points) {
  const int runs = 40, count = 24;
  std::mt19937_64 rng(seed_for("faults_killed.scrub_at_random_points"));
  make_area(rng, count);
  // Orphaned archivers come to this process, so that it can wait for them.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  const std::string area = work_ / "area";

  restore(area);
  outcome full = run(scrub_in(area, "*.ZIP"));
  ASSERT_EQ(full.status, 0) << full.output;
  check_area(area, true);
  const auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(full.elapsed).count();

  int cleaned_total = 0, hidden_left = 0, killed_runs = 0;
  for (int i = 0; i < runs; ++i) {
    const bool whole_group = i % 2;
    SCOPED_TRACE("run " + std::to_string(i) + (whole_group ? ", with its archiver" : ""));
    restore(area);
    launch how = scrub_in(area, "*.ZIP");
    how.own_group = true;
    auto began = std::chrono::steady_clock::now();
    int out;
    pid_t pid = start(how, &out);
    sleep_for_us(std::uniform_int_distribution<std::int64_t>(0, span_us * 9 / 10)(rng));
    kill(whole_group ? -pid : pid, SIGKILL);
    outcome r = finish(pid, out, began);
    if (r.status == 128 + SIGKILL) ++killed_runs;
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }

    cleaned_total += check_area(area, false);
    std::vector<std::string> hidden = hidden_files(area);
    hidden_left += static_cast<int>(hidden.size());
    // A temporary file can only be left by an adder that was killed, and
    // only between giving its complete file a name and the rename.
    if (!whole_group) {
      EXPECT_TRUE(hidden.empty()) << hidden.size() << " left, " << hidden[0];
    }
    for (const std::string& h : hidden)
      EXPECT_TRUE(complete_leftover(area + "/" + h, archives_)) << h << " is not a whole file";

    if (i % 5 == 4) {
      outcome again = run(scrub_in(area, "*.ZIP"));
      EXPECT_EQ(again.status, 0) << again.output;
      check_area(area, true);
    }
  }
  std::printf(
      "%d runs over %d archives (full run %.0f ms): %d killed before the end, %d archives "
      "found cleaned, %d files left by adders killed between naming a finished archive and "
      "renaming it\n",
      runs, count, span_us / 1000.0, killed_runs, cleaned_total, hidden_left);
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

// The adder alone, killed while it rewrites an archive of a few MiB.
TEST_F(faults_killed, adder_at_random_points) {
  const int runs = 40;
  std::mt19937_64 rng(seed_for("faults_killed.adder_at_random_points"));
  std::vector<std::pair<std::string, std::string>> members;
  for (int i = 0; i < 8; ++i) {
    std::string data(512 * 1024, '\0');
    for (char& c : data) c = static_cast<char>(rng());
    members.push_back({"PART" + std::to_string(i) + ".BIN", data});
    if (i == 3) members.push_back({"FILE_ID.DIZ", tagged});
  }
  zip_cli(pristine_ / "BIG.ZIP", members);
  archive_case a;
  a.name = "BIG.ZIP";
  a.before = a.after = *members_of(pristine_ / "BIG.ZIP");
  for (member_data& m : a.after)
    if (m.name == "FILE_ID.DIZ") m.data = cleaned;
  archives_.push_back(a);
  const std::string pristine = read_file(pristine_ / "BIG.ZIP");

  const std::string area = work_ / "area";
  auto add = [&] {
    restore(area);
    write_file(area + "/file_id.diz", cleaned);
    launch how;
    how.dir = area;
    how.argv = {adder_bin(), "-a", "BIG.ZIP", "file_id.diz"};
    return how;
  };
  outcome full = run(add());
  ASSERT_EQ(full.status, 0) << full.output;
  ASSERT_EQ(judge(area + "/BIG.ZIP", pristine, a), state::cleaned);
  const auto span_us = std::chrono::duration_cast<std::chrono::microseconds>(full.elapsed).count();

  int counts[3] = {}, hidden_left = 0, killed_runs = 0;
  for (int i = 0; i < runs; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    launch how = add();
    auto began = std::chrono::steady_clock::now();
    int out;
    pid_t pid = start(how, &out);
    sleep_for_us(std::uniform_int_distribution<std::int64_t>(0, span_us * 6 / 5)(rng));
    kill(pid, SIGKILL);
    outcome r = finish(pid, out, began);
    if (r.status == 128 + SIGKILL) ++killed_runs;
    state s = judge(area + "/BIG.ZIP", pristine, a);
    ++counts[static_cast<int>(s)];
    EXPECT_NE(s, state::damaged);
    EXPECT_TRUE(unzip_tests_ok(area + "/BIG.ZIP"));
    // Only a hidden temporary file may be left, and only by a killed run.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(area)) names.push_back(e.path().filename());
    for (const std::string& n : names) {
      if (n == "BIG.ZIP" || n == "file_id.diz") continue;
      EXPECT_TRUE(n[0] == '.' && r.status == 128 + SIGKILL) << n;
      EXPECT_TRUE(complete_leftover(area + "/" + n, archives_)) << n << " is not a whole file";
      ++hidden_left;
    }
  }
  std::printf(
      "%d runs of the adder on a %zu-byte archive (full run %.1f ms): %d killed before the end, "
      "%d identical, %d cleaned, %d damaged, %d files left by kills between naming the new "
      "archive and renaming it\n",
      runs, pristine.size(), span_us / 1000.0, killed_runs, counts[0], counts[1], counts[2],
      hidden_left);
}

}  // namespace
