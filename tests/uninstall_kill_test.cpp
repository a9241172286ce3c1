// The uninstaller killed (SIGKILL) at random moments, many times over: each
// startup file must then be whole, as the installation left it or as it
// was before the installation, never part of a block, and a second
// uninstallation must give back the tree as it was before the installation,
// byte for byte.
#include <chrono>
#include <cstdio>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

using harness::InstallTree;
using reliability::Snapshot;

// A shape with an empty map has no startup file before the installation; one that the installation
// then creates must be absent again after the uninstallation.
struct KillShape {
  const char* name;
  std::map<std::string, std::string> files;  // below the host directory
};

// GoogleTest finds this overload by argument lookup and prints the parameter with it, so a failure
// shows the name and not thousands of bytes of file content.
void PrintTo(const KillShape& shape, std::ostream* out) { *out << shape.name; }

// The endings differ in what a block has to be joined to and cut from: no line end, CR LF, the DOS
// end-of-file byte 0x1A at the end or also in the middle, and a file with no bytes.
std::vector<KillShape> kill_shapes() {
  const std::string lisp(3000, ';');
  return {
      {"StartupFilesOfEveryEnding",
       {{"ACAD.LSP", lisp + "\r\n(princ)"},
        {"SUPPORT/ACAD.LSP", lisp + "\r\n"},
        {"SUPPORT/A/ACAD.LSP", lisp + "\x1a"},
        {"SUPPORT/B/ACAD.LSP", ""},
        {"SUPPORT/C/ACAD.LSP", "(a)\r\n\x1a" + lisp + "\x1a"},
        {"SUPPORT/D/acad.lsp", lisp}}},
      {"NoStartupFile", {}},
  };
}

harness::RunOptions unattended(const InstallTree& tree, std::vector<std::string> args) {
  harness::RunOptions options = tree.options();
  options.args = {"--host", "C:\\ACAD", "--plain"};
  options.args.insert(options.args.end(), args.begin(), args.end());
  return options;
}

// Slowed so that a time limit in milliseconds can fall between two steps of the work. The timing
// run and the killed runs both use it, or the measured length would not fit the kills.
harness::RunOptions paced(const InstallTree& tree) {
  return reliability::with_faults(unattended(tree, {"--uninstall"}),
                                  {{"SETUPKIT_TEST_PACE_READ_NS", "20"},
                                   {"SETUPKIT_TEST_PACE_WRITE_NS", "3000000"}});
}

// What one kill left, for the figures.
enum class Moment { kBeforeAny, kPartWay, kAllStartupFiles, kFinished };

struct KillOutcome {
  Moment moment = Moment::kBeforeAny;
};

class UninstallKill : public ::testing::TestWithParam<KillShape> {};

// A tree of the shape, installed; the snapshot from before the
// installation in *original.
void installed_tree(const KillShape& shape, InstallTree& tree, Snapshot* original) {
  // The files must be written before the snapshot and the snapshot taken before the installation,
  // since it is what every later comparison calls the original.
  for (const auto& [file, bytes] : shape.files) harness::write_file(tree.host + "/" + file, bytes);
  *original = reliability::snapshot(tree.scratch.path());
  ASSERT_EQ(harness::run_piped(unattended(tree, {"--accept-terms"}), "", 30000).status, 0);
}

KillOutcome kill_once(const KillShape& shape, int at_ms) {
  KillOutcome outcome;
  InstallTree tree;
  Snapshot original;
  installed_tree(shape, tree, &original);
  // A failed ASSERT in installed_tree returns only from that function, so the caller has to look
  // for it here before using the tree.
  if (::testing::Test::HasFatalFailure()) return outcome;
  const Snapshot installed = reliability::snapshot(tree.scratch.path());

  // The kill is the time limit of run_piped: -1 is taken as a run cut short at at_ms, 0 as one
  // that finished first.
  const int status = harness::run_piped(paced(tree), "", at_ms).status;
  EXPECT_TRUE(status == -1 || status == 0) << "status " << status;
  const Snapshot after = reliability::snapshot(tree.scratch.path());

  // Each startup file whole: as installed, or as before the installation.
  std::vector<std::string> startup;
  // The list comes from the installed tree, so it includes startup files that the installation
  // itself created.
  for (const auto& [path, node] : installed) {
    if (path.ends_with(".LSP") || path.ends_with(".lsp")) startup.push_back(path);
  }
  int given_back = 0;
  for (const std::string& path : startup) {
    const reliability::Node* now = reliability::find(after, path);
    const reliability::Node* was = reliability::find(original, path);
    const bool as_installed = now && *now == installed.at(path);
    // A file with no original counts as given back only when it is gone.
    const bool as_before = was ? now && *now == *was : now == nullptr;
    EXPECT_TRUE(as_installed || as_before)
        << path << " is neither as installed nor as before: " << reliability::describe(now);
    // A file that the installation left unchanged matches both states and says nothing about
    // progress, so it is not counted.
    given_back += as_before && !as_installed ? 1 : 0;
  }
  if (status == 0) {
    // With six startup files, an unfinished run that gave back none stays kBeforeAny, one to five
    // make kPartWay, and six make kAllStartupFiles.
    outcome.moment = Moment::kFinished;
  } else if (given_back == static_cast<int>(startup.size())) {
    outcome.moment = Moment::kAllStartupFiles;
  } else if (given_back > 0) {
    outcome.moment = Moment::kPartWay;
  }

  // A second run completes the uninstallation.
  const harness::PipedResult rerun =
      harness::run_piped(unattended(tree, {"--uninstall"}), "", 30000);
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  const Snapshot end = reliability::snapshot(tree.scratch.path());
  EXPECT_TRUE(end == original) << "a run after the kill at " << at_ms
                               << " ms does not give the tree back:\n"
                               << reliability::differences(end, original);
  return outcome;
}

TEST_P(UninstallKill, LeavesEachStartupFileWholeAndARerunGivesTheTreeBack) {
  const KillShape& shape = GetParam();
  const int kills = static_cast<int>(reliability::knob("SETUPKIT_RELIABILITY_UNINSTALL_KILLS", 60));
  const unsigned seed = reliability::seed();
  SCOPED_TRACE("SETUPKIT_RELIABILITY_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  // How long the paced uninstallation lasts.
  int run_ms = 0;
  {
    InstallTree timed;
    Snapshot original;
    installed_tree(shape, timed, &original);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(harness::run_piped(paced(timed), "", 30000).status, 0);
    run_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::steady_clock::now() - start)
                                  .count());
  }

  // The kills run side by side, each on a tree of its own.
  std::vector<int> moments;
  for (int k = 0; k < kills; ++k) {
    // A run of 1000 ms gives kills from 1 to 1101 ms, so a few can come after the end; the added 1
    // keeps the range valid for a run of 0 ms.
    moments.push_back(std::uniform_int_distribution<int>(1, run_ms + run_ms / 10 + 1)(random));
  }
  constexpr int kSideBySide = 8;
  std::map<Moment, int> seen;
  for (int first = 0; first < kills; first += kSideBySide) {
    std::vector<std::future<KillOutcome>> running;
    for (int k = first; k < std::min(kills, first + kSideBySide); ++k) {
      running.push_back(std::async(std::launch::async, kill_once, shape, moments[k]));
    }
    // Waits for the whole batch before the next starts, so at most eight trees are in work;
    // counting on this thread alone leaves the map without need of a lock.
    for (std::future<KillOutcome>& one : running) ++seen[one.get().moment];
  }
  std::printf("[reliability] uninstall_kills=%d run_ms=%d before_any_file=%d part_way=%d "
              "after_the_startup_files=%d after_the_end=%d\n",
              kills, run_ms, seen[Moment::kBeforeAny], seen[Moment::kPartWay],
              seen[Moment::kAllStartupFiles], seen[Moment::kFinished]);
}

INSTANTIATE_TEST_SUITE_P(Trees, UninstallKill, ::testing::ValuesIn(kill_shapes()),
                         [](const ::testing::TestParamInfo<KillShape>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
