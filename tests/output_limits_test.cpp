// A closed output and a file-size limit meet a write; neither may end the
// installer in the middle of its work.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;

TEST(OutputLimitsTest, ClosedOutputDoesNotStopTheInstallation) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  options.program = "/bin/bash";
  options.args = {"-c", std::string("set -o pipefail; ") + SETUPKIT_BINARY +
                            " | head -c 1 >/dev/null"};
  const harness::PipedResult result = harness::run_piped(options, "C\n\\ACAD\ny\n\n");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(harness::read_file(tree.host + "/KEYPILOT/KEYPILOT.EXE"), harness::kSampleAddon);
  EXPECT_TRUE(harness::exists(tree.host + "/ACAD.LSP"));
}

TEST(OutputLimitsTest, FileSizeLimitIsAWriteErrorWithCode5) {
  InstallTree tree(std::string(1 << 20, 'k'));
  harness::RunOptions options = tree.options();
  options.program = "/bin/bash";
  options.args = {"-c", std::string("ulimit -f 64; exec ") + SETUPKIT_BINARY};
  const harness::PipedResult result = harness::run_piped(options, "C\n\\ACAD\ny\n\n");
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(result.out.find(messages::kFileError), std::string::npos)
      << result.out;
  // The copy was cut: neither product file took its name (the pair stays
  // as it was: none), and the new files that were to take them are gone.
  std::vector<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(tree.host + "/KEYPILOT")) {
    left.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(left, std::vector<std::string>{});
}

}  // namespace
