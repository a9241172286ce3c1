// The installer killed (SIGKILL, which nothing can catch) at random moments
// of an installation or an uninstallation on an image drive, many times:
// the image must then be the old one byte for byte or the new one whole (every entry as a calm run leaves it, and
// fsck.fat clean), and the next run must clear what the cut run left
// beside the image and leave what a calm run leaves.
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string>

#include "harness/pty_run.h"
#include "reliability_support.h"
#include "support/fat_image.h"
#include "support/image_host.h"

namespace {

using fat_image::Kind;

struct KillCase {
  const char* name;
  Kind kind;
  bool uninstall;  // an installation is there and the run takes it out
};

void PrintTo(const KillCase& c, std::ostream* out) { *out << c.name; }

// The host as each round starts it: startup files of every ending, and
// for an uninstallation an installation made calmly.
void prepare(const ImageHost& host, bool installed) {
  fat_image::put_file(host.image(), "::/ACAD/ACAD.LSP", "(setq mine 1)\r\n\x1a");
  fat_image::make_dir(host.image(), "::/ACAD/SUPPORT/OLD");
  fat_image::put_file(host.image(), "::/ACAD/SUPPORT/OLD/ACAD.LSP",
                      std::string(3000, ';') + "\r\n\x1a(junk)\r\n");
  if (installed) {
    ASSERT_EQ(host.install().status, 0);
  }
}

harness::RunOptions run_options(const ImageHost& host, bool uninstall) {
  const std::string dir = std::string(1, host.letter()) + ":\\ACAD";
  return host.options(uninstall ? std::vector<std::string>{"--host", dir, "--uninstall"}
                                : std::vector<std::string>{"--host", dir, "--accept-terms"});
}

// The line shown while the changes are written into the image.
constexpr char kWriting[] = "Writing the changes into the disk image";

bool writing_shown(const harness::PtyRun& run) {
  return run.raw_output().find(kWriting) != std::string::npos || run.exited();
}

int ms_since(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count());
}

// What a whole run leaves, times aside (every entry with its attributes
// and bytes), how long it lasts and how long it writes the image.
fat_image::Listing calm_result(const KillCase& c, int* run_ms, int* writing_ms) {
  ImageHost host(c.kind);
  prepare(host, c.uninstall);
  const auto start = std::chrono::steady_clock::now();
  {
    harness::PtyRun run(run_options(host, c.uninstall));
    EXPECT_TRUE(run.wait_for(writing_shown, 30000));
    const auto writing = std::chrono::steady_clock::now();
    EXPECT_EQ(run.wait_exit(30000), 0) << run.screen_dump();
    *writing_ms = ms_since(writing);
  }
  *run_ms = ms_since(start);
  return fat_image::list(host.image());
}

class ImageKill : public ::testing::TestWithParam<KillCase> {};

TEST_P(ImageKill, LeavesTheOldImageByteForByteOrTheNewOneWhole) {
  REQUIRE_FAT_TOOLS();
  const KillCase& c = GetParam();
  const int kills = static_cast<int>(reliability::knob("SETUPKIT_RELIABILITY_IMAGE_KILLS", 4));
  const unsigned seed = reliability::seed();
  SCOPED_TRACE("SETUPKIT_RELIABILITY_SEED=" + std::to_string(seed));
  std::mt19937 random(seed);

  int run_ms = 0, writing_ms = 0;
  const fat_image::Listing whole = calm_result(c, &run_ms, &writing_ms);
  ASSERT_FALSE(whole.empty());

  int old_kept = 0, in_commit = 0, new_whole = 0, finished = 0, left_beside = 0;
  for (int k = 0; k < kills; ++k) {
    SCOPED_TRACE("kill " + std::to_string(k));
    ImageHost host(c.kind);
    prepare(host, c.uninstall);
    const std::string before = harness::read_file(host.image().path);
    {
      harness::PtyRun run(run_options(host, c.uninstall));
      // Every other kill at any moment of the run, the others while it
      // writes the image: after its line shows.
      int at = std::uniform_int_distribution<int>(0, run_ms + run_ms / 5)(random);
      if (k % 2 == 1) {
        ASSERT_TRUE(run.wait_for(writing_shown, 30000));
        at = std::uniform_int_distribution<int>(0, writing_ms + writing_ms / 2)(random);
      }
      run.wait_for([](const harness::PtyRun&) { return false; }, at);
      run.send_signal(SIGKILL);
      const int status = run.wait_exit();
      ASSERT_TRUE(status == 128 + SIGKILL || status == 0) << "status " << status;
      if (status == 0) ++finished;
    }

    // A working copy beside the image (a file; the stage is a folder): the
    // kill fell in the writing of the changes.
    bool copy_beside = false;
    for (const std::string& name : host.beside_image()) {
      struct stat st {};
      copy_beside |= lstat((host.scratch() / name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (harness::read_file(host.image().path) == before) {
      ++old_kept;
      in_commit += copy_beside ? 1 : 0;
    } else {
      ++new_whole;
      const fat_image::Listing now = fat_image::list(host.image());
      EXPECT_TRUE(now == whole) << "the image is neither the old one nor the new one:\n"
                                << fat_image::differences(whole, now);
      const fat_image::Check check = fat_image::check(host.image());
      EXPECT_TRUE(check.clean) << check.report;
    }
    left_beside += host.beside_image().empty() ? 0 : 1;

    // The next run clears what was left and finishes the work.
    const harness::PipedResult rerun = c.uninstall ? host.uninstall() : host.install();
    ASSERT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    const fat_image::Listing after = fat_image::list(host.image());
    EXPECT_TRUE(after == whole) << fat_image::differences(whole, after);
    EXPECT_TRUE(host.beside_image().empty()) << host.beside_image().front();
  }
  std::printf("[reliability] image_kills=%d case=%s run_ms=%d writing_ms=%d old_image=%d "
              "old_image_copy_beside=%d new_image=%d run_finished=%d left_beside=%d\n",
              kills, c.name, run_ms, writing_ms, old_kept, in_commit, new_whole, finished,
              left_beside);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ImageKill,
    ::testing::Values(KillCase{"InstallOnAFloppy", Kind::kFloppy, false},
                      KillCase{"InstallOnAPartitionedHardDisk", Kind::kHardDisk, false},
                      KillCase{"InstallOnAFat32Volume", Kind::kFat32, false},
                      KillCase{"UninstallOnAFloppy", Kind::kFloppy, true},
                      KillCase{"UninstallOnAPartitionedHardDisk", Kind::kHardDisk, true},
                      KillCase{"UninstallOnAFat32Volume", Kind::kFat32, true}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
