// The host path dialog and the host verification, end to end: the
// installer on a pseudo-terminal, drive C: a scratch root with a host
// installation at C:\ACAD.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/messages.h"

namespace {

namespace fs = std::filesystem;
using harness::InstallTree;
using harness::PtyRun;

constexpr char kDrivePrompt[] = "Example==> C:";
constexpr char kDirPrompt[] = "Example==> \\ACAD";
constexpr char kConfirmPrompt[] = "[y/n]";

// How a run goes on after the confirmation.
enum class Outcome {
  kTermsPage,     // verification passed, first installation
  kCompletes,     // verification passed, the product directory was there
  kImproper,      // code 1
  kHostNotFound,  // code 2
  kFileError,     // code 5
};

const char* message_of(Outcome outcome) {
  switch (outcome) {
    case Outcome::kImproper: return messages::kImproperInput;
    case Outcome::kHostNotFound: return messages::kHostNotFound;
    case Outcome::kFileError: return messages::kFileError;
    default: return "";
  }
}

// Answers the drive and directory prompts, each when it is on the screen.
void answer_location(PtyRun& run, const std::string& drive, const std::string& dir) {
  ASSERT_TRUE(run.wait_for_text(kDrivePrompt)) << run.screen_dump();
  run.type_line(drive);
  ASSERT_TRUE(run.wait_for_text(kDirPrompt)) << run.screen_dump();
  run.type_line(dir);
}

// Answers the three prompts of the dialog.
void answer_dialog(PtyRun& run, const std::string& drive, const std::string& dir,
                   const std::string& confirmation) {
  answer_location(run, drive, dir);
  ASSERT_TRUE(run.wait_for_text(kConfirmPrompt)) << run.screen_dump();
  run.type_line(confirmation);
}

// Checks how the run went on; ends a run that waits at the terms page.
void expect_outcome(PtyRun& run, Outcome outcome, const std::string& what) {
  switch (outcome) {
    case Outcome::kTermsPage:
      ASSERT_TRUE(run.wait_for_text(messages::kTermsPromptStart)) << what << "\n" << run.screen_dump();
      run.ctrl_c();
      EXPECT_EQ(run.wait_exit(), 1) << what;
      break;
    case Outcome::kCompletes:
      // Nothing is typed after the confirmation, so a terms page would
      // wait for ever: the run ends on its own only without one.
      EXPECT_EQ(run.wait_exit(), 0) << what << "\n" << run.screen_dump();
      break;
    default:
      ASSERT_TRUE(run.wait_for_text(message_of(outcome)))
          << what << "\n" << run.screen_dump();
      EXPECT_EQ(run.row_trimmed(3), message_of(outcome)) << what;
      EXPECT_EQ(run.wait_exit(), 1) << what;
  }
}

// The cursor once the output has settled.
void expect_cursor(PtyRun& run, int column, int row) {
  run.wait_quiet(100);
  EXPECT_EQ(run.cursor_column(), column) << run.screen_dump();
  EXPECT_EQ(run.cursor_row(), row) << run.screen_dump();
}

TEST(HostLocationTest, DialogRowsAndWhereTheCursorWaits) {
  InstallTree tree;
  PtyRun run(tree.options());

  ASSERT_TRUE(run.wait_for_text(kDrivePrompt)) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(6), "");
  EXPECT_EQ(run.row_trimmed(7), "Please enter drive location of \"ACAD.EXE\":");
  EXPECT_EQ(run.row(8).substr(0, 19), "   Example==> C:   ");
  expect_cursor(run, 20, 8);

  run.type_line("C");
  ASSERT_TRUE(run.wait_for_text(kDirPrompt)) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(8), "   Example==> C:   C");
  EXPECT_EQ(run.row_trimmed(9), "");
  EXPECT_EQ(run.row_trimmed(10), "Please enter directory of \"ACAD.EXE\":");
  EXPECT_EQ(run.row(11).substr(0, 22), "   Example==> \\ACAD   ");
  expect_cursor(run, 23, 11);

  run.type_line("\\ACAD");
  ASSERT_TRUE(run.wait_for_text(kConfirmPrompt)) << run.screen_dump();
  EXPECT_EQ(run.row_trimmed(11), "   Example==> \\ACAD   \\ACAD");
  EXPECT_EQ(run.row_trimmed(12), "");
  EXPECT_EQ(run.row_trimmed(13), "C:\\ACAD\\ACAD.EXE");
  EXPECT_EQ(run.row(14).substr(0, 47),
            "Is this the correct path for ACAD.EXE?   [y/n] ");
  expect_cursor(run, 48, 14);

  run.type_line("y");
  expect_outcome(run, Outcome::kTermsPage, "y");
}

TEST(HostLocationTest, DriveAndDirectoryAnswers) {
  struct Case {
    std::string drive, dir;
    std::string shown;  // the host path as the confirmation shows it
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"C", "\\ACAD", "C:\\ACAD\\ACAD.EXE", Outcome::kTermsPage},
      {"C:", "\\ACAD", "C:\\ACAD\\ACAD.EXE", Outcome::kTermsPage},
      {"c", "\\ACAD", "c:\\ACAD\\ACAD.EXE", Outcome::kTermsPage},
      {"C:\\ACAD", "\\ACAD", "C:\\ACAD\\ACAD.EXE", Outcome::kTermsPage},
      {"C", "ACAD", "C:\\ACAD\\ACAD.EXE", Outcome::kTermsPage},
      {"C", "\\ACAD\\", "C:\\ACAD\\ACAD.EXE", Outcome::kTermsPage},
      {"C", "\\acad", "C:\\acad\\ACAD.EXE", Outcome::kTermsPage},
      {"C", "\\", "C:\\ACAD.EXE", Outcome::kHostNotFound},
      {"C", "/ACAD", "C:\\/ACAD\\ACAD.EXE", Outcome::kTermsPage},
      {"C", "C:\\ACAD", "C:\\C:\\ACAD\\ACAD.EXE", Outcome::kHostNotFound},
      {"C", "\\ACAD  ", "C:\\ACAD  \\ACAD.EXE", Outcome::kHostNotFound},
  };
  for (const Case& c : cases) {
    const std::string what = "drive \"" + c.drive + "\", directory \"" + c.dir + "\"";
    InstallTree tree;
    PtyRun run(tree.options());
    answer_location(run, c.drive, c.dir);
    ASSERT_TRUE(run.wait_for_text(kConfirmPrompt)) << what << "\n" << run.screen_dump();
    EXPECT_EQ(run.row_trimmed(13), c.shown) << what;
    run.type_line("y");
    expect_outcome(run, c.outcome, what);
  }
}

TEST(HostLocationTest, Confirmations) {
  struct Case {
    std::string line;  // typed at the confirmation
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"y", Outcome::kTermsPage},   {"Y", Outcome::kTermsPage},
      {"yes", Outcome::kTermsPage}, {"y, go on", Outcome::kTermsPage},
      {"n", Outcome::kImproper},    {"N", Outcome::kImproper},
      {" y", Outcome::kImproper},   {"", Outcome::kImproper},
  };
  for (const Case& c : cases) {
    InstallTree tree;
    // A refusal comes before any host file is looked for: without the
    // host program a verification would end with code 2.
    if (c.outcome == Outcome::kImproper) fs::remove(tree.host + "/ACAD.EXE");
    PtyRun run(tree.options());
    answer_dialog(run, "C", "\\ACAD", c.line);
    expect_outcome(run, c.outcome, "confirmation \"" + c.line + "\"");
  }
}

TEST(HostLocationTest, EndOfInputAtEachPromptIsImproper) {
  const std::vector<int> answered = {0, 1, 2};  // prompts answered before it
  for (const int before : answered) {
    InstallTree tree;
    fs::remove(tree.host + "/ACAD.EXE");
    PtyRun run(tree.options());
    const char* prompts[] = {kDrivePrompt, kDirPrompt, kConfirmPrompt};
    const char* answers[] = {"C", "\\ACAD"};
    for (int i = 0; i < before; ++i) {
      ASSERT_TRUE(run.wait_for_text(prompts[i])) << run.screen_dump();
      run.type_line(answers[i]);
    }
    ASSERT_TRUE(run.wait_for_text(prompts[before])) << run.screen_dump();
    run.close_input();
    expect_outcome(run, Outcome::kImproper,
                   "end of input at prompt " + std::to_string(before + 1));
  }
}

TEST(HostLocationTest, HostVerificationOnARealTree) {
  struct Case {
    const char* what;
    std::function<void(const std::string& host)> change;
    Outcome outcome;
  };
  const auto gone = [](const char* name) {
    return [name](const std::string& host) { fs::remove_all(host + "/" + name); };
  };
  const auto replaced = [](const char* name,
                           std::function<void(const std::string&)> put) {
    return [name, put](const std::string& host) {
      fs::remove_all(host + "/" + name);
      put(host + "/" + name);
    };
  };
  const std::vector<Case> cases = {
      {"no ACAD.EXE", gone("ACAD.EXE"), Outcome::kHostNotFound},
      {"no ACAD.OVL", gone("ACAD.OVL"), Outcome::kHostNotFound},
      {"no ACADL.OVL", gone("ACADL.OVL"), Outcome::kHostNotFound},
      {"no SUPPORT", gone("SUPPORT"), Outcome::kFileError},
      {"no ACAD.PGP", gone("ACAD.PGP"), Outcome::kFileError},
      {"ACAD.EXE a directory",
       replaced("ACAD.EXE", [](const std::string& p) { fs::create_directory(p); }),
       Outcome::kHostNotFound},
      {"ACAD.EXE a FIFO",
       replaced("ACAD.EXE", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }),
       Outcome::kHostNotFound},
      {"ACAD.EXE a dangling link",
       replaced("ACAD.EXE",
                [](const std::string& p) { fs::create_symlink(p + ".GONE", p); }),
       Outcome::kHostNotFound},
      {"SUPPORT a plain file",
       replaced("SUPPORT", [](const std::string& p) { harness::write_file(p, ""); }),
       Outcome::kTermsPage},
      {"names in another case", harness::lower_case_host_names, Outcome::kTermsPage},
      {"the product directory there",
       [](const std::string& host) { fs::create_directory(host + "/KEYPILOT"); },
       Outcome::kCompletes},
      // No terms page either: no directory is made, so the first copy into
      // it fails.
      {"a plain file of the product directory's name",
       [](const std::string& host) { harness::write_file(host + "/KEYPILOT", ""); },
       Outcome::kFileError},
  };
  for (const Case& c : cases) {
    InstallTree tree;
    c.change(tree.host);
    PtyRun run(tree.options());
    answer_dialog(run, "C", "\\ACAD", "y");
    expect_outcome(run, c.outcome, c.what);
  }
}

TEST(HostLocationTest, DriveNotMappedToAnything) {
  InstallTree tree;
  harness::RunOptions options = tree.options();
  options.env["SETUPKIT_DRIVE_Q"] = "";
  PtyRun run(options);
  answer_dialog(run, "Q", "\\ACAD", "y");
  expect_outcome(run, Outcome::kHostNotFound, "drive Q");
}

// The longest path a run composes is the startup block's literal of the
// add-on path, C:<dir>\KEYPILOT\KEYPILOT.EXE with every backslash doubled:
// for a directory of one name that leaves room for \ and 51 characters.
TEST(HostLocationTest, LongestDirectoryThatFitsAndOneMore) {
  struct Case {
    std::size_t length;  // characters of the names below the root
    Outcome outcome;
  };
  // Six names, each backslash counting twice in the block's literal path:
  // 41 characters and 6 backslashes leave the literal at 79.
  const std::vector<Case> cases = {{41, Outcome::kTermsPage}, {42, Outcome::kImproper}};
  for (const Case& c : cases) {
    InstallTree tree;
    // DOS names of eight characters, one below the other, the last one
    // shorter: `length` characters of names in all.
    std::string name;
    for (std::size_t letters = 0; letters < c.length;) {
      if (!name.empty()) name += '\\';
      const std::size_t more = std::min<std::size_t>(8, c.length - letters);
      name.append(more, 'A');
      letters += more;
    }
    std::string below = name;
    std::replace(below.begin(), below.end(), '\\', '/');
    const std::string host = tree.scratch / below;
    fs::create_directories(fs::path(host).parent_path());
    fs::rename(tree.host, host);
    PtyRun run(tree.options());
    if (c.outcome == Outcome::kImproper) {
      answer_location(run, "C", "\\" + name);
    } else {
      answer_dialog(run, "C", "\\" + name, "y");
    }
    const std::string what = "directory of " + std::to_string(name.size() + 1);
    expect_outcome(run, c.outcome, what);
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(host)) {
      entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"ACAD.EXE", "ACAD.OVL", "ACAD.PGP",
                                                 "ACADL.OVL", "SUPPORT"}))
        << what;
  }
}

TEST(HostLocationTest, OverlongAnswers) {
  struct Case {
    std::string drive, dir;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      {"C:\\ACAD\\MORE", "\\ACAD", Outcome::kTermsPage},
      {"C", "\\" + std::string(65, 'A'), Outcome::kImproper},
      {"C", std::string(300, 'A'), Outcome::kImproper},
  };
  for (const Case& c : cases) {
    InstallTree tree;
    PtyRun run(tree.options());
    if (c.outcome == Outcome::kImproper) {
      answer_location(run, c.drive, c.dir);
    } else {
      answer_dialog(run, c.drive, c.dir, "y");
    }
    expect_outcome(run, c.outcome, "drive \"" + c.drive + "\", directory of " +
                                       std::to_string(c.dir.size()));
  }
}

}  // namespace
