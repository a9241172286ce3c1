/*
 * Runs real commands on a FAT hard disk image made anew for each fixture test, and checks the
 * configuration text by itself. The fixture puts one known file on the image and opens it
 * read-only; the tests then look at a listing, a copy and a failure. The expected sizes all come
 * from that one file's nine bytes.
 */
#include "platform/images/mtools.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

#include "support/fat_image.h"
#include "support/scratch_tree.h"

namespace {

class MtoolsTest : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    REQUIRE_FAT_TOOLS();
    image_ = fat_image::make_image(path("hd.img"), fat_image::Kind::kHardDisk);
    fat_image::put_file(image_, "::/ACAD.LSP", "(princ)\r\n");
    fd_ = ::open(image_.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd_, 0);
  }
  void TearDown() override {
    // The descriptor is still -1 if SetUp() ended before opening the image. The variables belong
    // to the whole process, so they are removed lest they reach a later test.
    if (fd_ >= 0) ::close(fd_);
    for (const char* name : {"MTOOLS_LOWER_CASE", "MTOOLSRC"}) ::unsetenv(name);
    ScratchTree::TearDown();
  }
  dos::MtoolsVolume volume() const { return dos::MtoolsVolume{fd_, image_.offset}; }

  fat_image::Image image_;
  int fd_ = -1;
};

TEST_F(MtoolsTest, TheUsersSettingsChangeNothing) {
  // Each would show the short name in lower case.
  put_files({{"home/.mtoolsrc", "mtools_lower_case=1\n"}, {"rc", "mtools_lower_case=1\n"}});
  const char* home = ::getenv("HOME");
  // Copied, because the pointer from getenv() may not outlive the setenv() below.
  const std::string saved = home ? home : "";
  ::setenv("HOME", path("home").c_str(), 1);
  ::setenv("MTOOLSRC", path("rc").c_str(), 1);
  ::setenv("MTOOLS_LOWER_CASE", "1", 1);
  dos::MtoolsRun run;
  const bool ran = dos::run_mtools(volume(), {"mdir", "-a", "S:/"}, &run);
  // Put back before the assertion, which leaves the test at once when it fails.
  if (home) ::setenv("HOME", saved.c_str(), 1);
  ASSERT_TRUE(ran) << run.error;
  // The size is that of "(princ)\r\n": seven characters and two for the line end.
  EXPECT_NE(run.output.find("ACAD     LSP         9 "), std::string::npos) << run.output;
}

TEST_F(MtoolsTest, CopiesAFileToAGivenDescriptor) {
  const int out = ::memfd_create("out", MFD_CLOEXEC);
  dos::MtoolsRun run;
  ASSERT_TRUE(dos::run_mtools(volume(), {"mcopy", "-n", "S:/ACAD.LSP", "-"}, &run, out)) << run.error;
  char bytes[32] = {};
  // Reads from offset 0 explicitly, since the command's writing has moved the position that `out`
  // shares with it. The zeroed buffer ends the nine bytes as a string.
  EXPECT_EQ(::pread(out, bytes, sizeof bytes, 0), 9);
  EXPECT_STREQ(bytes, "(princ)\r\n");
  ::close(out);
}

TEST_F(MtoolsTest, AFailureIsToldInMtoolssWords) {
  const std::vector<std::string> args = {"mdir", "S:/NOTHERE"};
  dos::MtoolsRun run;
  EXPECT_FALSE(dos::run_mtools(volume(), args, &run));
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(dos::mtools_complaint(args, run).find("not found"), std::string::npos)
      << dos::mtools_complaint(args, run);
  // With no error text the complaint falls back on the status.
  EXPECT_EQ(dos::mtools_complaint({"mdel"}, dos::MtoolsRun{2, "", ""}),
            "mtools mdel ended with status 2");
}

TEST(MtoolsConfiguration, SetsEveryFlagAndOneDrive) {
  const std::string conf = dos::mtools_configuration(1048576);
  for (const char* flag : {"MTOOLS_SKIP_CHECK=0", "MTOOLS_LOWER_CASE=0", "MTOOLS_NO_VFAT=1",
                           "MTOOLS_TWENTY_FOUR_HOUR_CLOCK=1", "MTOOLS_DATE_STRING=\"yyyy-mm-dd\"",
                           "drive s: file=\"/proc/self/fd/3\" offset=1048576 nolock"}) {
    EXPECT_NE(conf.find(flag), std::string::npos) << flag;
  }
}

}  // namespace
