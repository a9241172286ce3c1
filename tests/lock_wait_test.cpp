// Waits for a lock that another program holds, in whole runs: the screen
// names who holds it, and a break, or the limit of an unattended run, ends
// the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dialog.h"
#include "support/messages.h"

namespace {

using harness::InstallTree;

// flock(1) holding `path` locked until it goes.
class HeldByAnother {
 public:
  explicit HeldByAnother(const std::string& path) {
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own, so that flock's sleep goes with it.
      ::setpgid(0, 0);
      ::execl("/usr/bin/flock", "flock", "-x", path.c_str(), "sleep", "60", nullptr);
      ::_exit(127);
    }
    // Held once a try of our own is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (int i = 0; i < 500 && fd >= 0; ++i) {
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) break;
      ::flock(fd, LOCK_UN);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (fd >= 0) ::close(fd);
  }
  ~HeldByAnother() {
    ::kill(-pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  HeldByAnother(const HeldByAnother&) = delete;
  HeldByAnother& operator=(const HeldByAnother&) = delete;

  std::string holder() const { return "process " + std::to_string(pid_) + " (flock)"; }

 private:
  pid_t pid_ = -1;
};

TEST(LockWaitRun, ABreakDuringEachWaitEndsTheRun) {
  struct Case {
    const char* held;
    const char* wait_text;
    const char* message;
  };
  const Case cases[] = {
      {"ACAD", "Waiting for another installation on this host to end . . .",
       messages::kImproperInput},
      {"ACAD/SUPPORT/ACAD.LSP", "Waiting for another program that holds ACAD.LSP locked . . .",
       messages::kFileError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.held);
    InstallTree tree;
    harness::write_file(tree.host + "/SUPPORT/ACAD.LSP", "(princ)\r\n");
    const HeldByAnother other(tree.scratch / c.held);
    harness::PtyRun run(tree.options());
    answer_dialog(run);
    agree_to_terms(run);
    ASSERT_TRUE(run.wait_for_text(c.wait_text)) << run.screen_dump();
    EXPECT_TRUE(run.wait_for_text("Held by " + other.holder() + "; Ctrl-C ends the run."))
        << run.screen_dump();
    run.wait_quiet(50);
    run.ctrl_c();
    ASSERT_EQ(run.wait_exit(), 1) << run.screen_dump();
    EXPECT_EQ(run.row_trimmed(3), c.message);
    // The line that names what failed, as long as it wraps.
    std::string screen;
    for (int r = 1; r <= 25; ++r) screen += run.row_trimmed(r);
    EXPECT_NE(screen.find("is locked by " + other.holder() +
                          "; the wait for it was broken off with Ctrl-C"),
              std::string::npos)
        << run.screen_dump();
    EXPECT_TRUE(run.cursor_visible());
    EXPECT_EQ(harness::read_file(tree.host + "/SUPPORT/ACAD.LSP"), "(princ)\r\n");
  }
}

// Unattended, nobody can press Ctrl-C: --lock-wait bounds the wait.
TEST(LockWaitRun, AnUnattendedWaitEndsAtItsLimit) {
  InstallTree tree;
  const HeldByAnother other(tree.host);
  harness::RunOptions options = tree.options();
  options.args = {"--lock-wait", "1"};
  const harness::PipedResult result = harness::run_piped(options, "C\n\\ACAD\ny\n\n");
  EXPECT_EQ(result.status, 1) << result.out;
  EXPECT_NE(result.out.find(messages::kImproperInput), std::string::npos) << result.out;
  EXPECT_NE(result.err.find("is still locked by " + other.holder() +
                            " after 1 s of waiting (--lock-wait)"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(harness::exists(tree.host + "/KEYPILOT"));
}

}  // namespace
