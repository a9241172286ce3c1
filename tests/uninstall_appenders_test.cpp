// Other programs append to the startup files while the uninstaller takes
// the blocks out: every line they append is kept, in order, and every block
// goes. Half of them take the file's lock (and, once they have it, write
// to the file that then bears the name), half append with O_APPEND alone,
// as a shell's >> does.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "reliability_support.h"

namespace {

using harness::InstallTree;

constexpr int kFiles = 16;
constexpr int kLines = 40;

std::string line_of(int file, int k) {
  return "(setq appended_" + std::to_string(file) + "_" + std::to_string(k) + " t)\r\n";
}

// One line, as an appender that takes the file's lock writes it.
void append_locked(const std::string& path, const std::string& line) {
  for (;;) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    struct stat open_st, named_st;
    const bool same = ::fstat(fd, &open_st) == 0 && ::stat(path.c_str(), &named_st) == 0 &&
                      open_st.st_ino == named_st.st_ino;
    if (same) {
      ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      ::close(fd);
      return;
    }
    ::close(fd);
  }
}

// One line, as a shell's >> writes it.
void append_unlocked(const std::string& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(::write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
  ::close(fd);
}

TEST(UninstallWithAppenders, KeepsEveryAppendedLineAndRemovesEveryBlock) {
  const unsigned seed = reliability::seed();
  SCOPED_TRACE("SETUPKIT_RELIABILITY_SEED=" + std::to_string(seed));
  InstallTree tree;
  const char* const endings[] = {")", "\r\n", "", "; no line end"};
  std::vector<std::string> paths, originals;
  for (int i = 0; i < kFiles; ++i) {
    paths.push_back(tree.host + "/SUPPORT/D" + std::to_string(i) + "/ACAD.LSP");
    originals.push_back(i % 4 == 2 ? "" : "(princ " + std::to_string(i) + ")" + endings[i % 4]);
    harness::write_file(paths.back(), originals.back());
  }
  harness::RunOptions install = tree.options();
  install.args = {"--host", "C:\\ACAD", "--plain", "--accept-terms"};
  ASSERT_EQ(harness::run_piped(install, "", 30000).status, 0);

  harness::RunOptions uninstall = install;
  uninstall.args = {"--host", "C:\\ACAD", "--plain", "--uninstall"};
  uninstall = reliability::with_faults(uninstall, {{"SETUPKIT_TEST_PACE_WRITE_NS", "3000000"}});
  std::atomic<bool> ended = false;
  std::future<harness::PipedResult> run = std::async(std::launch::async, [&] {
    harness::PipedResult piped = harness::run_piped(uninstall, "", 60000);
    ended = true;
    return piped;
  });

  std::atomic<int> during_the_run = 0;  // lines appended before the run ended
  std::vector<std::thread> appenders;
  for (int i = 0; i < kFiles; ++i) {
    appenders.emplace_back([&, i] {
      std::mt19937 random(seed + static_cast<unsigned>(i));
      for (int k = 0; k < kLines; ++k) {
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 8000)(random)));
        (i % 2 == 0 ? append_locked : append_unlocked)(paths[i], line_of(i, k));
        if (!ended) ++during_the_run;
      }
    });
  }
  for (std::thread& appender : appenders) appender.join();
  const harness::PipedResult result = run.get();
  ASSERT_EQ(result.status, 0) << result.err;
  std::printf("[reliability] appended_lines=%d during_the_run=%d files=%d\n", kFiles * kLines,
              during_the_run.load(), kFiles);

  for (int i = 0; i < kFiles; ++i) {
    const std::string now = harness::read_file(paths[i]);
    if (i % 2 == 0) {
      std::string expected = originals[i];
      for (int k = 0; k < kLines; ++k) expected += line_of(i, k);
      EXPECT_EQ(now, expected) << paths[i] << " (locked appender)";
      continue;
    }
    // A writer that takes no lock and opened the file just before its name
    // changed hands writes to the old file; that line is carried over to
    // the new one, after any that this writer already wrote there: every
    // line is kept once, and only such a line can move.
    ASSERT_TRUE(now.starts_with(originals[i])) << paths[i];
    std::multiset<std::string> lines;
    for (std::size_t at = originals[i].size(); at < now.size();) {
      const std::size_t end = now.find("\r\n", at);
      ASSERT_NE(end, std::string::npos) << paths[i] << ": " << now.substr(at);
      lines.insert(now.substr(at, end + 2 - at));
      at = end + 2;
    }
    std::multiset<std::string> expected;
    for (int k = 0; k < kLines; ++k) expected.insert(line_of(i, k));
    EXPECT_EQ(lines, expected) << paths[i] << " (O_APPEND appender)";
  }
}

}  // namespace
