// Break storms: many breaks at random moments of the installation phase
// (each must sound its tone, and the run must leave exactly what a calm run
// leaves), and breaks at every prompt and in between in the dialog phase
// (each must end the run with code 1 and leave the disk as it was).
#include <cstdio>
#include <string>

#include "reliability_support.h"

namespace {

using harness::InstallTree;
using harness::PtyRun;
using harness::write_file;

// Waits `ms` milliseconds while the screen keeps up with the output.
void pause(PtyRun& run, int ms) {
  run.wait_for([](const PtyRun&) { return false; }, ms);
}

int occurrences(const std::string& text, const std::string& what) {
  int count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

std::string text_file(std::size_t size, char fill) {
  std::string text;
  while (text.size() + 12 < size) text += std::string(10, fill) + "\r\n";
  return text;
}

// A host tree whose tagging takes a while: startup files of 128 KiB in the
// host directory and in eight subdirectories, and a last one in ZZ.
void startup_files(InstallTree& tree) {
  write_file(tree.host + "/ACAD.LSP", text_file(1 << 17, ';'));
  for (char d = '1'; d <= '8'; ++d) {
    write_file(tree.host + "/S" + std::string(1, d) + "/ACAD.LSP", text_file(1 << 17, d));
  }
  write_file(tree.host + "/ZZ/ACAD.LSP", "(princ)\x1a");
}

std::string addon_bytes() {
  std::string addon(2 << 20, '\0');
  for (std::size_t i = 0; i < addon.size(); ++i) {
    addon[i] = static_cast<char>(i * 31 + (i >> 11));
  }
  return addon;
}

TEST(ReliabilityBreakStorm, BreaksAtRandomMomentsOfTheInstallationPhase) {
  const int breaks = static_cast<int>(reliability::knob("SETUPKIT_RELIABILITY_BREAKS", 50));
  const unsigned seed = reliability::seed();
  SCOPED_TRACE("SETUPKIT_RELIABILITY_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  InstallTree calm(addon_bytes());
  startup_files(calm);
  ASSERT_EQ(reliability::install_calmly(reliability::with_faults(calm.options(), {})), 0);
  const reliability::Snapshot expected = reliability::snapshot(calm.scratch.path());

  InstallTree tree(addon_bytes());
  startup_files(tree);
  // Reads are slowed so that the phase lasts; the read of the last
  // startup file waits at a gate, so that every break is sent before the
  // phase can end.
  harness::ScratchDir gates;
  const std::string gate = gates / "gate";
  write_file(gate, "");
  PtyRun run(reliability::with_faults(tree.options(),
                                      {{"SETUPKIT_TEST_PACE_READ_NS", "400"},
                                       {"SETUPKIT_TEST_HOLD_READ", "/ACAD/ZZ/ACAD.LSP"},
                                       {"SETUPKIT_TEST_HOLD_GATE", gate}}));
  ASSERT_TRUE(reliability::answer_dialog(run));
  ASSERT_TRUE(run.wait_for_text(messages::kTermsPromptStart)) << run.screen_dump();
  run.wait_quiet(30);
  run.type_line("");
  // The add-on's progress frame comes after the installation phase began.
  ASSERT_TRUE(run.wait_for([](const PtyRun& r) {
    return r.raw_output().find("Copying") != std::string::npos;
  }, 20000)) << run.screen_dump();

  // Most breaks come a random while after the tone of the one before has
  // ended, so that the work goes on between them; some come during that
  // tone. Where each came: 0 the add-on copy, 1 the tagging, 2 the wait at
  // the gate.
  int where[3] = {0, 0, 0};
  std::uniform_int_distribution<int> gap(0, 80);
  std::uniform_int_distribution<int> during_tone(0, 4);
  for (int k = 1; k <= breaks; ++k) {
    pause(run, (during_tone(random) == 0 ? 0 : 210) + gap(random));
    ++where[harness::exists(gate + ".held")                                ? 2
            : run.raw_output().find("DECOMPRESSING") != std::string::npos ? 1
                                                                           : 0];
    run.ctrl_c();
    ASSERT_TRUE(run.wait_for([k](const PtyRun& r) { return r.bell_count() >= k; }, 5000))
        << "break " << k << " gave no tone\n" << run.screen_dump();
  }
  ASSERT_EQ(std::remove(gate.c_str()), 0);
  ASSERT_EQ(run.wait_exit(60000), 0) << run.screen_dump();
  std::printf("[reliability] breaks=%d in_copy=%d in_tagging=%d while_held=%d\n", breaks,
              where[0], where[1], where[2]);

  EXPECT_EQ(run.bell_count(), breaks) << "one tone for each break";
  EXPECT_TRUE(reliability::on_screen(run, messages::kComplete)) << run.screen_dump();
  EXPECT_TRUE(run.cursor_visible());
  const reliability::Snapshot after = reliability::snapshot(tree.scratch.path());
  EXPECT_TRUE(after == expected) << "differs from a calm run:\n"
                                 << reliability::differences(after, expected);
}

// Where in the dialog phase a break comes: after `answers` answers, with
// `partial` typed on the next line (no Enter), or just after an answer's
// Enter when `after_enter`.
struct DialogMoment {
  const char* name;
  int answers;
  const char* partial;
  bool after_enter;
};

void PrintTo(const DialogMoment& moment, std::ostream* out) { *out << moment.name; }

class ReliabilityDialogBreak : public ::testing::TestWithParam<DialogMoment> {};

TEST_P(ReliabilityDialogBreak, EndsWithCodeOneAndNothingOnDisk) {
  const DialogMoment& moment = GetParam();
  const int repeats = static_cast<int>(reliability::knob("SETUPKIT_RELIABILITY_DIALOG_REPEATS", 3));
  const unsigned seed = reliability::seed();
  SCOPED_TRACE("SETUPKIT_RELIABILITY_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);
  const char* prompts[] = {"Example==> C:", "Example==> \\ACAD", "[y/n]",
                           messages::kTermsPromptStart};
  const char* answers[] = {"C", "\\ACAD", "y"};

  for (int round = 0; round < repeats; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    InstallTree tree;
    write_file(tree.host + "/ACAD.LSP", "(princ)\r\n");
    const reliability::Snapshot before = reliability::snapshot(tree.scratch.path());
    PtyRun run(tree.options());
    for (int i = 0; i < moment.answers; ++i) {
      ASSERT_TRUE(run.wait_for_text(prompts[i])) << run.screen_dump();
      run.wait_quiet(20);
      run.type_line(answers[i]);
    }
    if (moment.after_enter) {
      pause(run, std::uniform_int_distribution<int>(0, 8)(random));
    } else {
      ASSERT_TRUE(run.wait_for_text(prompts[moment.answers])) << run.screen_dump();
      run.wait_quiet(20);
      run.type(moment.partial);
      pause(run, std::uniform_int_distribution<int>(0, 40)(random));
    }
    run.ctrl_c();
    ASSERT_EQ(run.wait_exit(), 1) << run.screen_dump();
    EXPECT_EQ(run.row_trimmed(3), messages::kImproperInput)
        << run.screen_dump();
    EXPECT_TRUE(run.cursor_visible());
    EXPECT_EQ(occurrences(run.raw_output(), "^C"), occurrences(run.raw_output(), "[^C]"))
        << "the break is not echoed";
    const reliability::Snapshot after = reliability::snapshot(tree.scratch.path());
    EXPECT_TRUE(after == before) << "the disk changed:\n"
                                 << reliability::differences(before, after);
  }
  std::printf("[reliability] dialog_breaks=%d moment=%s\n", repeats, moment.name);
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ReliabilityDialogBreak,
    ::testing::Values(DialogMoment{"AtTheDrivePrompt", 0, "", false},
                      DialogMoment{"InAPartialDriveAnswer", 0, "C", false},
                      DialogMoment{"JustAfterTheDriveAnswer", 1, "", true},
                      DialogMoment{"AtTheDirectoryPrompt", 1, "", false},
                      DialogMoment{"InAPartialDirectoryAnswer", 1, "\\AC", false},
                      DialogMoment{"JustAfterTheDirectoryAnswer", 2, "", true},
                      DialogMoment{"AtTheConfirmation", 2, "", false},
                      DialogMoment{"InAPartialConfirmation", 2, "y", false},
                      DialogMoment{"JustAfterTheConfirmation", 3, "", true},
                      DialogMoment{"AtTheTermsPage", 3, "", false},
                      DialogMoment{"InALineTypedAtTheTermsPage", 3, "agreed", false}),
    [](const ::testing::TestParamInfo<DialogMoment>& info) {
      return std::string(info.param.name);
    });

}  // namespace
