#include "screens/shots.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string_view>

#include "harness/scratch.h"
#include "support/messages.h"

namespace screens {
namespace {

using harness::InstallTree;
using harness::PtyRun;

// An add-on of 72,000 bytes, so that the progress bar fills as it does for
// the real one.
std::string addon() { return std::string(72 * 1000, 'k'); }

void require(bool ok, const PtyRun& run, std::string_view what) {
  if (!ok) throw std::runtime_error(std::string(what) + "\n" + run.screen_dump());
}

void wait_for(PtyRun& run, std::string_view text) {
  require(run.wait_for_text(text), run, "not on the screen: " + std::string(text));
  run.wait_quiet(50);
}

// Ends the run and requires its exit status.
void finish(PtyRun& run, int status) {
  const int got = run.wait_exit();
  require(got == status, run,
          "ended with status " + std::to_string(got) + ", not " + std::to_string(status));
}

// The answers C, \ACAD (each when its prompt is on the screen), then the
// confirmation prompt is waiting.
void answer_location(PtyRun& run) {
  wait_for(run, "Example==> C:");
  run.type_line("C");
  wait_for(run, "Example==> \\ACAD");
  run.type_line("\\ACAD");
  wait_for(run, "[y/n]");
}

// The dialog answered and the terms page agreed to.
void answer_up_to_installation(PtyRun& run) {
  answer_location(run);
  run.type_line("y");
  wait_for(run, messages::kTermsPromptStart);
  run.type_line("");
}

// The terminal as it stood when it had received `bytes`, the start of a
// run's output: they are played back through the harness to a fresh
// terminal of the same size.
Picture replayed(std::string_view bytes) {
  harness::ScratchDir scratch;
  const std::string file = scratch / "output";
  harness::write_file(file, bytes);
  harness::RunOptions options;
  options.program = "/bin/cat";
  options.args = {file};
  PtyRun replay(options);
  finish(replay, 0);
  return snapshot(replay);
}

Picture dialog() {
  InstallTree tree(addon());
  PtyRun run(tree.options());
  answer_location(run);
  return snapshot(run);
}

Picture terms() {
  InstallTree tree(addon());
  PtyRun run(tree.options());
  answer_location(run);
  run.type_line("y");
  wait_for(run, messages::kTermsPromptStart);
  return snapshot(run);
}

// The progress display stands only for a moment before the completion
// screen replaces it: the picture is the terminal at the end of the
// closing banner in the output of a whole run.
Picture progress() {
  InstallTree tree(addon());
  PtyRun run(tree.options());
  answer_up_to_installation(run);
  finish(run, 0);
  constexpr std::string_view kBannerEnd = "\u25C4\u2591\u2592\u2593";
  const std::string& out = run.raw_output();
  const std::size_t at = out.find(kBannerEnd);
  require(at != std::string::npos, run, "no closing banner in the output");
  return replayed(std::string_view(out).substr(0, at + kBannerEnd.size()));
}

Picture completion() {
  InstallTree tree(addon());
  PtyRun run(tree.options());
  answer_up_to_installation(run);
  finish(run, 0);
  return snapshot(run);
}

// The terminal at the end of a run that failed: the message screen and the
// line on standard error after it, the scratch directory shown as the
// drive of the manual's example, so that the picture is the same each time.
Picture failed(const PtyRun& run, const InstallTree& tree) {
  std::string out = run.raw_output();
  const std::string& scratch = tree.scratch.path();
  for (std::size_t at = out.find(scratch); at != std::string::npos; at = out.find(scratch, at)) {
    out.replace(at, scratch.size(), "/home/me/cad");
  }
  return replayed(out);
}

Picture improper_input() {
  InstallTree tree(addon());
  PtyRun run(tree.options());
  wait_for(run, "Example==> C:");
  run.type_line("");
  finish(run, 1);
  return failed(run, tree);
}

// The run of a first installation on a tree that `spoil` has changed.
Picture fatal_after(const std::function<void(const InstallTree&, harness::RunOptions&)>& spoil,
                    bool agrees) {
  InstallTree tree(addon());
  harness::RunOptions options = tree.options();
  spoil(tree, options);
  PtyRun run(options);
  if (agrees) {
    answer_up_to_installation(run);
  } else {
    answer_location(run);
    run.type_line("y");
  }
  finish(run, 1);
  return failed(run, tree);
}

void remove_file(const std::string& path) {
  if (::unlink(path.c_str()) != 0) throw std::runtime_error("cannot remove " + path);
}

Picture host_not_found() {
  return fatal_after([](const InstallTree& tree, harness::RunOptions&) { remove_file(tree.host + "/ACAD.EXE"); }, false);
}

Picture file_error() {
  return fatal_after([](const InstallTree& tree, harness::RunOptions&) { remove_file(tree.host + "/ACAD.PGP"); }, false);
}

Picture source_not_found() {
  return fatal_after([](const InstallTree& tree, harness::RunOptions&) { remove_file(tree.dist + "/KEYPILOT.HLP"); },
                     true);
}

// A startup file that cannot be opened for reading (here the test's
// preload refuses its open, as the system refuses a user without the right).
Picture cannot_open_input() {
  return fatal_after(
      [](const InstallTree& tree, harness::RunOptions& options) {
        harness::write_file(tree.host + "/ACAD.LSP", "(princ)\r\n");
        options.env["LD_PRELOAD"] = SETUPKIT_READ_FAULTS;
        options.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
        options.env["SETUPKIT_TEST_FAIL_OPEN"] = "/ACAD/ACAD.LSP";
      },
      true);
}

// A whole installation into `tree`, its host holding one startup file.
void install_with_one_startup_file(const InstallTree& tree) {
  harness::write_file(tree.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n");
  PtyRun install(tree.options());
  answer_up_to_installation(install);
  finish(install, 0);
}

// The verification of an installed host in which one startup file, added
// since, lacks the block: the list, the verdict and the line that names it.
Picture verification() {
  InstallTree tree(addon());
  install_with_one_startup_file(tree);
  harness::write_file(tree.host + "/SUPPORT/NEW/ACAD.LSP", "(princ)\r\n");
  harness::RunOptions options = tree.options();
  options.args = {"--verify"};
  PtyRun run(options);
  answer_location(run);
  run.type_line("y");
  finish(run, 1);
  return failed(run, tree);
}

// The closing screen of an uninstallation that gave every startup file back.
Picture uninstallation() {
  InstallTree tree(addon());
  install_with_one_startup_file(tree);
  harness::RunOptions options = tree.options();
  options.args = {"--uninstall"};
  PtyRun run(options);
  answer_location(run);
  run.type_line("y");
  finish(run, 0);
  return snapshot(run);
}

// Plain text on a terminal that stays at 80 by 24, at the first prompt.
Picture too_small() {
  InstallTree tree(addon());
  harness::RunOptions options = tree.options();
  options.rows = 24;
  PtyRun run(options);
  wait_for(run, "Example==> C:");
  return snapshot(run);
}

}  // namespace

const std::vector<Shot>& shots() {
  static const std::vector<Shot> all = {
      {"dialog", "The title banner and the host path dialog, waiting for the confirmation",
       dialog},
      {"terms", "The terms page of a first installation, waiting for Enter", terms},
      {"progress", "The progress display at the end of the add-on's copy", progress},
      {"completion", "The completion screen of a successful installation", completion},
      {"fatal-improper-input", "Message code 1: an empty or refused answer, or a break in the dialog",
       improper_input},
      {"fatal-host-not-found", "Message code 2: the host program or an overlay is missing",
       host_not_found},
      {"fatal-source-not-found",
       "Message code 4: not started from the directory of the distribution files",
       source_not_found},
      {"fatal-file-error", "Message code 5: a file that cannot be opened, read, written or created",
       file_error},
      {"fatal-cannot-open-input", "A host startup file that cannot be opened for reading",
       cannot_open_input},
      {"too-small", "A terminal of 80 by 24 that does not grow: plain text", too_small},
      {"verify", "The verification of an installed host in which one startup file lacks the block",
       verification},
      {"uninstall", "The closing screen of an uninstallation", uninstallation},
  };
  return all;
}

}  // namespace screens
