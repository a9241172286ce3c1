// The installer killed (SIGKILL, which nothing can catch) at random moments
// of the tagging, many times: every startup file must then hold either no
// block or one whole block, never part of one, and a run after the kill
// must leave exactly what a calm run leaves.
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "reliability_support.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;
using harness::write_file;
using reliability::Snapshot;

struct KillTree {
  const char* name;
  std::function<void(InstallTree&)> build;
  // The startup files the tree holds before the run (relative to the
  // scratch root), or none: then the run creates ACAD/ACAD.LSP.
  std::vector<std::string> startup_files;
  // How long each write to a file waits first: long enough for kills to
  // land between the opening of a file and its block.
  const char* write_pause_ns;
};

void PrintTo(const KillTree& tree, std::ostream* out) { *out << tree.name; }

// An earlier installation, so that no terms page holds the run up.
void product_present(InstallTree& tree) {
  write_file(tree.host + "/KEYPILOT/KEYPILOT.EXE", "an older add-on");
  write_file(tree.host + "/KEYPILOT/KEYPILOT.HLP", "older help");
}

std::vector<std::string> many_files() {
  std::vector<std::string> files = {"ACAD/ACAD.LSP"};
  for (int i = 0; i < 24; ++i) {
    files.push_back("ACAD/D" + std::to_string(i / 6) + "/S" + std::to_string(i) + "/ACAD.LSP");
  }
  return files;
}

std::string contents(int i, bool eof_mark) {
  static const char* const endings[] = {")", "\r\n", "", "; no line end", "\x1a"};
  std::string text = i % 5 == 2 ? "" : std::string(1000 * (1 + i % 7), ';') + "\r\n(princ)";
  text += eof_mark ? "\x1a" : endings[i % 5];
  return text;
}

std::vector<KillTree> kill_trees() {
  return {
      {"ManyStartupFiles",
       [](InstallTree& tree) {
         product_present(tree);
         int i = 0;
         for (const std::string& file : many_files()) {
           write_file(tree.scratch / file, contents(i++, false));
         }
       },
       many_files(), "3000000"},
      {"StartupFilesEndingInTheDosEndOfFileMark",
       [](InstallTree& tree) {
         product_present(tree);
         int i = 0;
         for (const std::string& file : many_files()) {
           write_file(tree.scratch / file, contents(i++, true));
         }
       },
       many_files(), "3000000"},
      {"StartupFilesWithTheDosEndOfFileMarkInTheMiddle",
       [](InstallTree& tree) {
         product_present(tree);
         int i = 0;
         for (const std::string& file : many_files()) {
           write_file(tree.scratch / file, contents(i++, false) + "\x1a(junk)\r\n");
         }
       },
       many_files(), "3000000"},
      {"NoStartupFile", product_present, {}, "30000000"},
  };
}

class ReliabilityKill : public ::testing::TestWithParam<KillTree> {};

// Runs to the end of the add-on copy (its closing banner): false on a
// failure.
bool run_to_the_tagging(PtyRun& run) {
  if (!reliability::answer_dialog(run)) return false;
  if (!run.wait_for([](const PtyRun& r) {
        return r.raw_output().find("DECOMPRESSING") != std::string::npos || r.exited();
      }, 20000)) {
    ADD_FAILURE() << "no closing banner\n" << run.screen_dump();
    return false;
  }
  return true;
}

std::map<std::string, std::string> paced(const KillTree& shape) {
  return {{"SETUPKIT_TEST_PACE_READ_NS", "100"},
          {"SETUPKIT_TEST_PACE_WRITE_NS", shape.write_pause_ns}};
}

TEST_P(ReliabilityKill, LeavesNoStartupFileWithPartOfABlock) {
  const KillTree& shape = GetParam();
  const int kills = static_cast<int>(reliability::knob("SETUPKIT_RELIABILITY_KILLS", 10));
  const unsigned seed = reliability::seed();
  SCOPED_TRACE("SETUPKIT_RELIABILITY_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  InstallTree calm;
  shape.build(calm);
  ASSERT_EQ(reliability::install_calmly(calm.options()), 0);
  const Snapshot expected = reliability::snapshot(calm.scratch.path());

  // How long the paced tagging lasts, from the banner to the end.
  int tagging_ms = 0;
  {
    InstallTree timed;
    shape.build(timed);
    PtyRun run(reliability::with_faults(timed.options(), paced(shape)));
    ASSERT_TRUE(run_to_the_tagging(run));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run.wait_exit(30000), 0) << run.screen_dump();
    tagging_ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
  }

  int mixed = 0, none = 0, all = 0, finished = 0, empty = 0;
  for (int k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    InstallTree tree;
    shape.build(tree);
    const Snapshot before = reliability::snapshot(tree.scratch.path());
    {
      PtyRun run(reliability::with_faults(tree.options(), paced(shape)));
      ASSERT_TRUE(run_to_the_tagging(run));
      const int at = std::uniform_int_distribution<int>(0, tagging_ms + tagging_ms / 10)(random);
      run.wait_for([](const PtyRun&) { return false; }, at);
      run.send_signal(SIGKILL);
      const int status = run.wait_exit();
      ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << "status " << status;
      if (status == 0) ++finished;
    }

    const Snapshot after = reliability::snapshot(tree.scratch.path());
    int tagged = 0;
    if (shape.startup_files.empty()) {
      const reliability::Node* made = reliability::find(after, "ACAD/ACAD.LSP");
      if (made != nullptr) {
        EXPECT_TRUE(made->kind == 'f' &&
                    (made->data.empty() || made->data == reliability::startup_block()))
            << "the new startup file holds " << reliability::describe(made);
        tagged += made->data.empty() ? 0 : 1;
        empty += made->data.empty() ? 1 : 0;
      }
    }
    for (const std::string& file : shape.startup_files) {
      const std::string& was = before.at(file).data;
      const reliability::Node* now = reliability::find(after, file);
      ASSERT_NE(now, nullptr) << file;
      const bool whole = now->data == reliability::tagged(was);
      EXPECT_TRUE(now->data == was || whole)
          << file << " holds part of a block: " << now->data.size() << " bytes, was "
          << was.size();
      tagged += whole ? 1 : 0;
    }
    const int files = shape.startup_files.empty() ? 1 : static_cast<int>(shape.startup_files.size());
    (tagged == 0 ? none : tagged == files ? all : mixed) += 1;

    // Nothing is lost: the next run finishes the work.
    ASSERT_EQ(reliability::install_calmly(tree.options()), 0);
    const Snapshot rerun = reliability::snapshot(tree.scratch.path());
    EXPECT_TRUE(rerun == expected) << "a run after the kill differs from a calm run:\n"
                                   << reliability::differences(rerun, expected);
  }
  std::printf("[reliability] kills=%d tagging_ms=%d before_any_block=%d new_empty_file=%d "
              "between_blocks=%d after_last_block=%d after_the_end=%d\n",
              kills, tagging_ms, none, empty, mixed, all - finished, finished);
}

INSTANTIATE_TEST_SUITE_P(Trees, ReliabilityKill, ::testing::ValuesIn(kill_trees()),
                         [](const ::testing::TestParamInfo<KillTree>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
