// A startup file that the walk meets and does not tag is named on standard
// error after the run, one line each with its DOS and POSIX paths and why,
// and the report (--report) shows the same; the run's status is unchanged.
// A startup file below long-named folders that DOS reaches by their short
// names is tagged.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/expected_block.h"

namespace {

namespace fs = std::filesystem;

constexpr char kAnswers[] = "C\n\\ACAD\ny\n\n";

// A host tree with a startup file for each reason, and one that DOS
// reaches through long-named folders.
void build(const harness::InstallTree& tree) {
  const std::string& host = tree.host;
  harness::write_file(tree.scratch / "ELSEWHERE.LSP", "(princ)");
  fs::create_directories(host + "/LINKED");
  fs::create_symlink(tree.scratch / "ELSEWHERE.LSP", host + "/LINKED/ACAD.LSP");
  fs::create_directories(host + "/PIPE");
  ASSERT_EQ(::mkfifo((host + "/PIPE/ACAD.LSP").c_str(), 0644), 0);
  harness::write_file(host + "/SUPPORT/" + std::string(20, 'a') + "/" + std::string(24, 'b') +
                          "/" + std::string(20, 'c') + "/ACAD.LSP",
                      "(long names)");
  std::string deep = host;
  for (int i = 0; i < 7; ++i) deep += "/DDDDDDDD";
  harness::write_file(deep + "/ACAD.LSP", "(deep)");
}

// The lines the run writes for that tree, `root` the scratch directory.
std::string expected_lines(const std::string& root) {
  std::string d7;
  for (int i = 0; i < 7; ++i) d7 += "DDDDDDDD\\";
  std::string d7_posix;
  for (int i = 0; i < 7; ++i) d7_posix += "DDDDDDDD/";
  return "setupkit: C:\\ACAD\\" + d7 + "ACAD.LSP (" + root + "/ACAD/" + d7_posix +
         "ACAD.LSP): not tagged: its DOS path is longer than DOS allows (a folder of at most 65 "
         "characters)\n"
         "setupkit: C:\\ACAD\\LINKED\\ACAD.LSP (" + root +
         "/ACAD/LINKED/ACAD.LSP): not tagged: is a link, which the installer does not write "
         "through\n"
         "setupkit: C:\\ACAD\\PIPE\\ACAD.LSP (" + root +
         "/ACAD/PIPE/ACAD.LSP): not tagged: is not a regular file, which the installer never "
         "opens\n";
}

TEST(NotTaggedTest, EachStartupFileNotTaggedIsNamedAfterTheRun) {
  harness::InstallTree tree;
  build(tree);
  const harness::PipedResult result = harness::run_piped(tree.options(), kAnswers);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_EQ(result.err, expected_lines(tree.scratch.path()));
  const std::string long_named = tree.host + "/SUPPORT/" + std::string(20, 'a') + "/" +
                                 std::string(24, 'b') + "/" + std::string(20, 'c') + "/ACAD.LSP";
  EXPECT_EQ(harness::read_file(long_named), "(long names)" + kAcadBlock);
  EXPECT_EQ(harness::read_file(tree.host + "/LINKED/../../ELSEWHERE.LSP"), "(princ)");
}

TEST(NotTaggedTest, TheReportShowsTheSame) {
  harness::InstallTree tree;
  build(tree);
  harness::RunOptions options = tree.options();
  options.args = {"--report", "text"};
  const harness::PipedResult result = harness::run_piped(options, kAnswers);
  EXPECT_EQ(result.status, 0) << result.out << result.err;
  const std::string root = tree.scratch.path();
  std::string lines = expected_lines(root);
  for (std::size_t at = 0; (at = lines.find("setupkit: ", at)) != std::string::npos;) {
    lines.erase(at, 10);
  }
  // Each line of the report: "not tagged: DOS (POSIX): reason".
  std::string report_lines;
  for (std::size_t from = 0; from < lines.size();) {
    const std::size_t end = lines.find('\n', from);
    std::string line = lines.substr(from, end - from);
    const std::size_t mark = line.find(": not tagged: ");
    report_lines += "not tagged: " + line.substr(0, mark) + ": " + line.substr(mark + 14) + "\n";
    from = end + 1;
  }
  EXPECT_NE(result.out.find(report_lines), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("tagged: C:\\ACAD\\SUPPORT\\AAAAAA~1\\BBBBBB~1\\CCCCCC~1\\ACAD.LSP"),
            std::string::npos)
      << result.out;
}

}  // namespace
