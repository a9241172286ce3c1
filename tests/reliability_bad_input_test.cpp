// Bad input at every prompt: answers of 0 to 300 characters, control
// characters, invalid UTF-8, NUL bytes and the end of input. Each must give
// a clear message or let the run go on as designed, never a crash or a
// hang, and no field may hold more than its room. Whole runs go through
// pipes (every byte reaches the installer as typed) and through the
// terminal; the fields are checked in process.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/host_location.h"
#include "host/dialog.h"
#include "platform/console/console.h"
#include "reliability_support.h"
#include "support/scratch_tree.h"

namespace {

using harness::InstallTree;

enum Prompt { kDrive, kDirectory, kConfirmation, kTerms };
const char* const kPromptNames[] = {"drive", "directory", "confirmation", "terms page"};
const char* const kGoodAnswers[] = {"C", "\\ACAD", "y", ""};

struct Answer {
  std::string bytes;
  bool end_of_input = false;  // the input ends instead of this answer
};

// Lengths 0 to 300: a sample of them, every one when the soak asks.
std::vector<std::size_t> lengths() {
  if (reliability::knob("SETUPKIT_RELIABILITY_ALL_LENGTHS", 0) != 0) {
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n <= 300; ++n) all.push_back(n);
    return all;
  }
  return {0, 1, 2, 3, 8, 50, 51, 52, 53, 63, 64, 65, 66, 78, 79, 80, 81, 255, 256, 299, 300};
}

std::vector<Answer> answers(Prompt prompt) {
  std::vector<Answer> list = {{"", true}};
  // Plain text of every length; for the confirmation a "y" in front, so
  // that long answers that go on are tried too.
  for (const std::size_t n : lengths()) {
    list.push_back({std::string(n, 'A')});
    if (n > 0 && prompt == kConfirmation) list.push_back({"y" + std::string(n - 1, 'x')});
    if (n > 0 && prompt == kDrive) list.push_back({"C" + std::string(n - 1, ':')});
  }
  for (int c = 1; c < 0x20; ++c) {
    if (c == '\n') continue;
    list.push_back({std::string(1, static_cast<char>(c))});
    list.push_back({std::string(kGoodAnswers[prompt]) + static_cast<char>(c) + "x"});
  }
  for (const char* bytes : {"\x7f", "\xff", "\xc3", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                            "\xc0\xaf", "\xe2\x82", "\xfe\xff\xfe", "\x1b[2J\x1b[H"}) {
    list.push_back({bytes});
    list.push_back({std::string(kGoodAnswers[prompt]) + bytes});
  }
  list.push_back({std::string("\0", 1)});
  list.push_back({std::string(kGoodAnswers[prompt]) + std::string("\0x", 2)});
  return list;
}

struct Expected {
  int status;
  const char* message;
};

// What the installer does with `answer` at `prompt` when every other
// prompt gets a good answer.
Expected expected(Prompt prompt, const Answer& answer) {
  const Expected improper{1, messages::kImproperInput};
  const Expected not_found{1, messages::kHostNotFound};
  const Expected complete{0, messages::kComplete};
  // An answer ends at its first NUL byte, as a C string does.
  const std::string a = answer.bytes.substr(0, answer.bytes.find('\0'));
  switch (prompt) {
    case kDrive:
      if (answer.end_of_input || a.empty()) return improper;
      return a[0] == 'C' ? complete : not_found;
    case kDirectory: {
      if (answer.end_of_input || a.empty()) return improper;
      if (a == kGoodAnswers[kDirectory]) return complete;
      // Answers with separators of their own are not in the table.
      if (a.find_first_of("\\/", 1) != std::string::npos) return {-2, nullptr};
      // A directory of n characters, its backslash included: the longest
      // path composed from it, the startup block's literal add-on path, has
      // n + 27 characters, and 79 fit.
      const std::size_t n = a[0] == '\\' ? a.size() : a.size() + 1;
      return n <= 52 ? not_found : improper;
    }
    case kConfirmation:
      if (answer.end_of_input || a.empty()) return improper;
      return a[0] == 'y' || a[0] == 'Y' ? complete : improper;
    case kTerms:
      return complete;
  }
  return {-2, nullptr};
}

std::string input_for(Prompt prompt, const Answer& answer) {
  std::string input;
  for (int p = kDrive; p < prompt; ++p) input += std::string(kGoodAnswers[p]) + "\n";
  if (answer.end_of_input) return input;
  input += answer.bytes + "\n";
  for (int p = prompt + 1; p <= kTerms; ++p) input += std::string(kGoodAnswers[p]) + "\n";
  return input;
}

std::string printable(const std::string& bytes) {
  std::string out;
  for (const unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    }
  }
  return out.size() > 60 ? out.substr(0, 40) + "... (" + std::to_string(bytes.size()) + " bytes)"
                         : out;
}

class ReliabilityBadInput : public ::testing::TestWithParam<Prompt> {};

TEST_P(ReliabilityBadInput, ThroughPipesGivesAClearMessageOrGoesOn) {
  const Prompt prompt = GetParam();
  int runs = 0;
  for (const Answer& answer : answers(prompt)) {
    const Expected want = expected(prompt, answer);
    if (want.status == -2) continue;
    const std::string what = std::string(kPromptNames[prompt]) + " answered " +
                             (answer.end_of_input ? "by the end of input" : printable(answer.bytes));
    InstallTree tree;
    const harness::PipedResult result = harness::run_piped(tree.options(), input_for(prompt, answer));
    ++runs;
    ASSERT_NE(result.status, -1) << what << ": hung";
    EXPECT_EQ(result.status, want.status) << what << "\n" << result.out << result.err;
    EXPECT_NE(result.out.find(want.message), std::string::npos)
        << what << ": no \"" << want.message << "\"\n" << result.out;
    if (want.status == 0) {
      EXPECT_EQ(result.err, "") << what;
    } else {
      // One line that says what failed, nothing in it that drives a terminal.
      EXPECT_TRUE(result.err.starts_with("setupkit: ")) << what << ": " << result.err;
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << what << ": " << result.err;
      EXPECT_TRUE(std::none_of(result.err.begin(), result.err.end() - 1,
                               [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
          << what << ": " << printable(result.err);
    }
    if (want.status != 0) {
      EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT")) << what;
      EXPECT_FALSE(harness::exists(tree.host + "/ACAD.LSP")) << what;
    }
  }
  std::printf("[reliability] bad_answers=%d prompt=%s\n", runs, kPromptNames[prompt]);
}

// What the installer's own line input makes of typed bytes: the sequences
// of cursor and function keys dropped, Backspace and Delete taking back the
// character before them.
std::string as_received(const std::string& typed) {
  std::string out;
  for (std::size_t i = 0; i < typed.size(); ++i) {
    const auto c = static_cast<unsigned char>(typed[i]);
    if (c == 0x1b && i + 1 < typed.size() && typed[i + 1] == '[') {
      for (i += 2; i < typed.size() && typed[i] >= 0x20 && typed[i] <= 0x3f; ++i) {
      }
      continue;
    }
    if (c == 0x08 || c == 0x7f) {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(static_cast<char>(c));
  }
  return out;
}

// Through the terminal: the installer reads it key by key, so control
// characters arrive as typed, except those its line input acts on.
TEST_P(ReliabilityBadInput, ThroughTheTerminalGivesAClearMessageOrGoesOn) {
  const Prompt prompt = GetParam();
  const char* prompts[] = {"Example==> C:", "Example==> \\ACAD", "[y/n]", messages::kTermsPromptStart};
  std::vector<Answer> typed = {{"", true},
                               {std::string(300, 'A')},
                               {std::string(kGoodAnswers[prompt]) + std::string(299, 'A')},
                               {std::string(kGoodAnswers[prompt]) + "\xc3\xa9\xff\xfe"},
                               {std::string(kGoodAnswers[prompt]) + "\x01\x1b[2J\x1b[Dx\x7f"},
                               {"\x08\x09\x1c"}};
  int runs = 0;
  for (const Answer& answer : typed) {
    Answer received = answer;
    received.bytes = as_received(answer.bytes);
    const Expected want = expected(prompt, received);
    if (want.status == -2) continue;
    const std::string what = std::string(kPromptNames[prompt]) + " answered " +
                             (answer.end_of_input ? "by the end of input" : printable(answer.bytes));
    InstallTree tree;
    harness::PtyRun run(tree.options());
    ++runs;
    for (int p = kDrive; p < prompt; ++p) {
      ASSERT_TRUE(run.wait_for_text(prompts[p])) << what << "\n" << run.screen_dump();
      run.wait_quiet(20);
      run.type_line(kGoodAnswers[p]);
    }
    ASSERT_TRUE(run.wait_for_text(prompts[prompt])) << what << "\n" << run.screen_dump();
    run.wait_quiet(20);
    if (answer.end_of_input) {
      run.close_input();
    } else {
      run.type_line(answer.bytes);
      for (int p = prompt + 1; p <= kTerms; ++p) {
        if (!run.wait_for([&](const harness::PtyRun& r) {
              return r.exited() || reliability::on_screen(r, prompts[p]);
            })) {
          break;
        }
        run.wait_quiet(20);
        run.type_line(kGoodAnswers[p]);
      }
    }
    const int status = run.wait_exit(20000);
    ASSERT_NE(status, -1) << what << ": hung\n" << run.screen_dump();
    EXPECT_EQ(status, want.status) << what << "\n" << run.screen_dump();
    EXPECT_TRUE(reliability::on_screen(run, want.message))
        << what << ": no \"" << want.message << "\"\n" << run.screen_dump();
    EXPECT_TRUE(run.cursor_visible()) << what;
  }
  std::printf("[reliability] typed_bad_answers=%d prompt=%s\n", runs, kPromptNames[prompt]);
}

std::string prompt_name(const ::testing::TestParamInfo<Prompt>& info) {
  const char* const names[] = {"Drive", "Directory", "Confirmation", "Terms"};
  return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Prompts, ReliabilityBadInput,
                         ::testing::Values(kDrive, kDirectory, kConfirmation, kTerms),
                         prompt_name);

// The quit key (Ctrl-\) is a key like any other, as on DOS: it must not
// end the run, at a prompt or while files are written.
TEST(ReliabilityBadInputQuitKey, IsNoSignalAtAPrompt) {
  // Found by this test: the quit character was left on, so Ctrl-\ ended
  // the run with SIGQUIT and a core dump.
  InstallTree tree;
  harness::PtyRun run(tree.options());
  ASSERT_TRUE(run.wait_for_text("Example==> C:")) << run.screen_dump();
  run.wait_quiet(20);
  run.type_line("\x1c");  // a drive answer that names no drive
  const std::pair<const char*, const char*> rest[] = {{"Example==> \\ACAD", "\\ACAD"},
                                                      {"[y/n]", "y"}};
  for (const auto& [prompt, answer] : rest) {
    ASSERT_TRUE(run.wait_for_text(prompt)) << run.screen_dump();
    run.wait_quiet(20);
    run.type_line(answer);
  }
  ASSERT_EQ(run.wait_exit(), 1) << run.screen_dump();
  EXPECT_TRUE(reliability::on_screen(run, messages::kHostNotFound)) << run.screen_dump();
}

TEST(ReliabilityBadInputQuitKey, IsNoSignalWhileTheAddonIsCopied) {
  // During the copy such a kill would leave a cut add-on and no block.
  InstallTree tree(std::string(1 << 20, 'k'));
  harness::PtyRun run(reliability::with_faults(tree.options(),
                                               {{"SETUPKIT_TEST_PACE_READ_NS", "1000"}}));
  ASSERT_TRUE(reliability::answer_dialog(run));
  ASSERT_TRUE(run.wait_for_text(messages::kTermsPromptStart)) << run.screen_dump();
  run.wait_quiet(20);
  run.type_line("");
  ASSERT_TRUE(run.wait_for([](const harness::PtyRun& r) {
    return r.raw_output().find("Copying") != std::string::npos;
  })) << run.screen_dump();
  run.type("\x1c");
  ASSERT_EQ(run.wait_exit(30000), 0) << run.screen_dump();
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE"), std::string(1 << 20, 'k'));
  EXPECT_EQ(harness::read_file(tree.host + "/ACAD.LSP"), reliability::startup_block());
}

// In process: whatever the answers, no field of HostLocation holds more
// than its room once the dialog has returned.
class ReliabilityBadInputFields : public ScratchTree {};

TEST_F(ReliabilityBadInputFields, NoFieldHoldsMoreThanItsRoom) {
  int dialogs = 0;
  for (const Prompt prompt : {kDrive, kDirectory}) {
    for (const Answer& answer : answers(prompt)) {
      ++dialogs;
      SCOPED_TRACE(std::string(kPromptNames[prompt]) + " answered " + printable(answer.bytes));
      dos::set_console(nullptr);
      give_input(input_for(prompt, answer));
      setupkit::HostLocation location;
      const int status = exit_status_of([&] {
        setupkit::ask_host_drive(&location.drive);
        setupkit::ask_host_directory(&location);
        setupkit::compose_host_program_path(&location);
        setupkit::confirm_host_path(location);
      });
      EXPECT_TRUE(status == -1 || status == 1) << status;
      EXPECT_LE(location.drive.size(), setupkit::kDriveRoom);
      EXPECT_LE(location.dir.size(), setupkit::kDirRoom);
      EXPECT_LE(location.host_path.size(), setupkit::kPathRoom);
      if (status == -1) {
        EXPECT_EQ(location.dir.front(), '\\');
      }
    }
  }
  std::printf("[reliability] dialogs_in_process=%d\n", dialogs);
}

// True when `step` ends within two seconds (run in a child process, which
// is killed otherwise).
bool ends_in_time(void (*step)()) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(2);
    step();
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(ReliabilityBadInputConsole, EchoedInvalidUtf8BecomesReplacementCells) {
  // Surrogates (ED A0 80) and code points past U+10FFFF (F4 90 80 80)
  // become U+FFFD as other invalid bytes do. Found by fuzz/console_fuzz.cpp.
  dos::Console console;
  console.echo_line("\xed\xa0\x80\xf4\x90\x80\x80", false);
  for (int column = 1; column <= 4; ++column) {
    const char32_t ch = console.screen().at(column, 1).ch;
    EXPECT_TRUE(ch == U'\uFFFD' || ch == U' ') << "column " << column << ": U+" << std::hex
                                               << static_cast<unsigned>(ch);
  }
  EXPECT_EQ(console.screen().at(1, 1).ch, U'\uFFFD');
}

TEST(ReliabilityBadInputConsole, TabInAWindowWithoutTabStopEnds) {
  // A window that holds no column 1, 9, 17, ... once made a tab write
  // blanks for ever. Found by fuzz/console_fuzz.cpp.
  EXPECT_TRUE(ends_in_time([] {
    dos::Console console;
    console.window(2, 1, 8, 25);
    console.write("\t");
  }));
}

TEST(ReliabilityBadInputConsole, CursorPositionNearTheIntLimits) {
  // A position outside the window leaves the cursor where it is, even
  // near the int limits, where adding the window's corner once overflowed.
  // Found by UBSan in fuzz/console_fuzz.cpp.
  dos::Console console;
  console.window(2, 1, 80, 25);
  console.gotoxy(INT_MAX, 1);
  EXPECT_EQ(console.screen().cursor_column(), 2);
  console.gotoxy(1, INT_MAX);
  EXPECT_EQ(console.screen().cursor_row(), 1);
}

}  // namespace
