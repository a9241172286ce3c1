// Several installers at once on one host tree, another writer appending to
// startup files meanwhile, and upgrades cut short at any moment of the copy.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "reliability_support.h"

namespace {

using harness::InstallTree;
using reliability::Snapshot;

constexpr char kAnswers[] = "C\n\\ACAD\ny\n\n";
constexpr int kRuns = 8;
constexpr int kStartupFiles = 200;
constexpr int kAppends = 40;

// The startup files' first bytes, one of each ending the tagging treats
// apart; of the files at index 1 of each five, other writers add to the
// first twenty.
const char* const kEndings[] = {"(princ)", "(princ)\r\n", "(princ)\r\n\x1a", "", "\x1a"};

std::string startup_file(const InstallTree& tree, int i) {
  char dir[16];
  std::snprintf(dir, sizeof dir, "D%03d", i);
  return tree.host + "/" + dir + "/ACAD.LSP";
}

bool appended_to(int i) { return i % 5 == 1 && i < 100; }
// Of those, the first ten get their lines from a writer that locks the
// file, the other ten from one that takes no lock (O_APPEND only).
bool appended_under_lock(int i) { return i < 50; }

// The lines the other writer appends, each under the file's lock.
std::string appended_line(int n) { return ";; note " + std::to_string(n) + "\r\n"; }

// Appends kAppends lines to each file that another writer adds to, one
// line at a time: under an exclusive lock of the file, as cooperating
// editors do, or with O_APPEND alone, as a shell's >> does.
void append_meanwhile(const InstallTree& tree, const std::atomic<bool>* go) {
  while (!go->load()) std::this_thread::yield();
  for (int n = 0; n < kAppends; ++n) {
    // Spread over the runs' time, so that lines come before, between and
    // after the installers' blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    for (int i = 0; i < kStartupFiles; ++i) {
      if (!appended_to(i)) continue;
      const int fd = ::open(startup_file(tree, i).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      if (appended_under_lock(i)) {
        ASSERT_EQ(::flock(fd, LOCK_EX), 0);
      }
      const std::string line = appended_line(n);
      ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      ::close(fd);
    }
  }
}

// Runs kRuns installers at once; every status. *waited counts the runs
// that said they waited for another.
std::vector<int> run_together(const InstallTree& tree, bool with_appender,
                              int* waited) {
  std::vector<int> statuses(kRuns, -2);
  std::atomic<int> waits{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> runs;
  for (int r = 0; r < kRuns; ++r) {
    runs.emplace_back([&, r] {
      while (!go.load()) std::this_thread::yield();
      const harness::PipedResult result = harness::run_piped(tree.options(), kAnswers, 120000);
      statuses[r] = result.status;
      if (result.out.find("Waiting for another installation") != std::string::npos) ++waits;
    });
  }
  std::thread appender;
  if (with_appender) appender = std::thread(append_meanwhile, std::cref(tree), &go);
  go = true;
  for (std::thread& run : runs) run.join();
  if (appender.joinable()) appender.join();
  *waited = waits;
  return statuses;
}

// A host tree under `base`: TMPDIR decides where the scratch directory is.
struct Place {
  const char* name;
  const char* base;
};

class ConcurrentRuns : public ::testing::TestWithParam<Place> {};

TEST_P(ConcurrentRuns, EveryRunCompletesAndEveryStartupFileGetsOneBlock) {
  const char* saved = std::getenv("TMPDIR");
  const std::string saved_tmpdir = saved ? saved : "";
  ::setenv("TMPDIR", GetParam().base, 1);
  InstallTree tree;
  if (saved) {
    ::setenv("TMPDIR", saved_tmpdir.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  std::vector<std::string> before(kStartupFiles);
  for (int i = 0; i < kStartupFiles; ++i) {
    before[i] = kEndings[i % 5];
    harness::write_file(startup_file(tree, i), before[i]);
  }

  // A first installation, and another writer at work meanwhile.
  int waited_first = 0, waited_again = 0;
  EXPECT_EQ(run_together(tree, true, &waited_first), std::vector<int>(kRuns, 0));
  std::string all_lines;
  for (int n = 0; n < kAppends; ++n) all_lines += appended_line(n);
  int blocks_elsewhere = 0;
  for (int i = 0; i < kStartupFiles; ++i) {
    const std::string now = harness::read_file(startup_file(tree, i));
    if (!appended_to(i)) {
      EXPECT_EQ(now, reliability::tagged(before[i])) << startup_file(tree, i);
      continue;
    }
    // Its former bytes, every line the other writer added, in order, and
    // the block once, wherever it fell among the lines.
    const std::string block = reliability::startup_block();
    const std::size_t at = now.find(block);
    ASSERT_NE(at, std::string::npos) << startup_file(tree, i);
    EXPECT_EQ(now.find(block, at + 1), std::string::npos) << "two blocks";
    const std::string rest = now.substr(0, at) + now.substr(at + block.size());
    EXPECT_EQ(rest, before[i] + all_lines) << startup_file(tree, i);
    if (at != before[i].size()) ++blocks_elsewhere;
  }
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE"), harness::kSampleAddon);
  EXPECT_FALSE(harness::exists(tree.host + "/ACAD.LSP")) << "the tree has startup files";
  const Snapshot after_first = reliability::snapshot(tree.scratch.path());

  // A repeated installation changes nothing.
  EXPECT_EQ(run_together(tree, false, &waited_again), std::vector<int>(kRuns, 0));
  EXPECT_TRUE(reliability::snapshot(tree.scratch.path()) == after_first)
      << reliability::differences(after_first, reliability::snapshot(tree.scratch.path()));
  int appended = 0;
  for (int i = 0; i < kStartupFiles; ++i) appended += appended_to(i) ? 1 : 0;
  std::printf("[reliability] concurrent_runs place=%s runs=%d startup_files=%d appended_files=%d "
              "blocks_among_appended_lines=%d runs_that_waited=%d,%d\n",
              GetParam().name, kRuns, kStartupFiles, appended, blocks_elsewhere,
              waited_first, waited_again);
}

INSTANTIATE_TEST_SUITE_P(Places, ConcurrentRuns,
                         ::testing::Values(Place{"tmpfs", "/dev/shm"}, Place{"disk", "/var/tmp"}),
                         [](const ::testing::TestParamInfo<Place>& info) {
                           return std::string(info.param.name);
                         });

// An upgrade: the add-on of an earlier installation is replaced by a new
// one, and the run is cut while the new one is copied, by a signal or by
// the file-size limit. The add-on's name holds the old add-on or the new
// one, whole, and the next run leaves the new one and nothing else.
TEST(CutUpgrade, LeavesTheOldPairOrTheNewPairWhole) {
  const std::string old_addon(3 << 20, 'o');
  std::string new_addon(3 << 20, 'n');
  new_addon[12345] = '\x1a';
  const int cuts = static_cast<int>(reliability::knob("SETUPKIT_RELIABILITY_KILLS", 6));
  const unsigned seed = reliability::seed();
  SCOPED_TRACE("SETUPKIT_RELIABILITY_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const int signals[] = {SIGKILL, SIGTERM, SIGHUP};
  int old_kept = 0, new_whole = 0, killed_between = 0;
  for (int k = 0; k < cuts * 3 + 1; ++k) {
    const bool by_limit = k == cuts * 3;
    const int sig = signals[k % 3];
    SCOPED_TRACE(by_limit ? std::string("file-size limit") : "signal " + std::to_string(sig));
    InstallTree tree(old_addon);
    ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
    const std::string old_help = harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.HLP");
    harness::write_file(tree.dist + "/KEYPILOT.EXE", new_addon);
    harness::write_file(tree.dist + "/KEYPILOT.HLP", "new help\r\n");
    harness::RunOptions options = reliability::with_faults(
        tree.options(), {{"SETUPKIT_TEST_PACE_WRITE_NS", "2000000"}});
    if (by_limit) {
      options.program = "/bin/bash";
      options.args = {"-c", std::string("ulimit -f 1024; exec ") + SETUPKIT_BINARY};
    }
    {
      harness::PtyRun run(options);
      ASSERT_TRUE(reliability::answer_dialog(run));
      if (!by_limit) {
        ASSERT_TRUE(run.wait_for_text("Copying File:", 20000)) << run.screen_dump();
        const int at = std::uniform_int_distribution<int>(0, 400)(random);
        run.wait_for([](const harness::PtyRun&) { return false; }, at);
        run.send_signal(sig);
      }
      const int status = run.wait_exit(30000);
      ASSERT_NE(status, -1) << run.screen_dump();
    }
    const std::string now = harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE");
    EXPECT_TRUE(now == old_addon || now == new_addon) << "a cut copy: " << now.size() << " bytes";
    // The pair is old or new: SIGTERM and SIGHUP wait while the two take
    // their names; only a SIGKILL between the two renames can part them.
    const std::string help = harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.HLP");
    const bool mixed = help != (now == old_addon ? old_help : "new help\r\n");
    if (sig == SIGKILL && !by_limit) {
      killed_between += mixed ? 1 : 0;
    } else {
      EXPECT_FALSE(mixed) << "a mixed pair: the add-on is " << (now == old_addon ? "old" : "new");
    }
    (now == old_addon ? old_kept : new_whole) += 1;
    ASSERT_EQ(harness::run_piped(tree.options(), kAnswers, 60000).status, 0);
    EXPECT_TRUE(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE") == new_addon);
    EXPECT_EQ(reliability::entry_names(tree.host + "/KEYPILOT").size(), 3u)
        << "the next run leaves the product files, the record of the startup "
           "files' changes, and nothing else";
  }
  std::printf(
      "[reliability] cut_upgrades=%d old_add_on_kept=%d new_add_on_whole=%d "
      "killed_between_the_renames=%d\n",
      cuts * 3 + 1, old_kept, new_whole, killed_between);
}

}  // namespace
