// Whole runs on a drive that is a FAT disk image, for each kind of image
// (a FAT12 floppy as A:, a partitioned FAT16 hard disk and a FAT32 volume
// as C:): the installation read back by DOS (DOSBox with imgmount, where
// DOSBox mounts the kind) and by mtools, fsck.fat clean; a repeat that
// changes no byte of the image; an uninstallation that gives back every
// entry; --dry-run and --verify that write nothing; an image another
// program has open refused; long names found by their short names; a full
// image; and the image named by a DOSBox configuration's imgmount line.
// The image is made by mkfs.fat and filled by mcopy.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "harness/scratch.h"
#include "support/dos_reads.h"
#include "support/expected_block.h"
#include "support/fat_image.h"
#include "support/image_host.h"

namespace {

using fat_image::Kind;

struct StartupFile {
  std::string dos;    // below the drive: "\ACAD\SUPPORT\ACAD.LSP"
  std::string bytes;  // before the installation
};

// The sample's SUPPORT\ACAD.LSP, and two more: one ending in the DOS
// end-of-file mark, one with bytes after the mark.
std::vector<StartupFile> startup_files(const ImageHost& host) {
  std::vector<StartupFile> files = {
      {"\\ACAD\\SUPPORT\\ACAD.LSP", ""},
      {"\\ACAD\\ACAD.LSP", "(setq mine 1)\r\n\x1a"},
      {"\\ACAD\\SUPPORT\\OLD\\ACAD.LSP", "(princ)\r\n\x1a(junk)\r\n"},
  };
  fat_image::make_dir(host.image(), "::/ACAD/SUPPORT/OLD");
  for (StartupFile& file : files) {
    const std::string path = ImageHost::mtools_path(file.dos);
    if (file.bytes.empty()) {
      file.bytes = fat_image::file_bytes(host.image(), path);
    } else {
      fat_image::put_file(host.image(), path, file.bytes);
    }
  }
  return files;
}

std::vector<std::string> on_drive(const ImageHost& host, const std::vector<StartupFile>& files) {
  std::vector<std::string> paths;
  for (const StartupFile& file : files) paths.push_back(std::string(1, host.letter()) + ":" + file.dos);
  return paths;
}

struct stat stat_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  return st;
}

class ImageDriveRun : public ::testing::TestWithParam<Kind> {};

TEST_P(ImageDriveRun, DosFindsTheAddonAndEveryBlockAndFsckIsClean) {
  REQUIRE_FAT_TOOLS();
  ImageHost host(GetParam());
  const std::vector<StartupFile> files = startup_files(host);
  // A file of its own with every attribute (a hidden or system host file
  // would not be found, as on DOS).
  fat_image::put_file(host.image(), "::/ACAD/NOTES.TXT", "mine\r\n");
  fat_image::set_attributes(host.image(), "::/ACAD/NOTES.TXT", "+r +h +s");
  const fat_image::Listing before = fat_image::list(host.image());

  const harness::PipedResult run = host.install();
  ASSERT_EQ(run.status, 0) << run.out << run.err;

  // Each startup file holds its bytes around the one block; every other
  // entry is as it was, attributes included; nothing is left beside it.
  const std::string block = startup_block_bytes(doubled(host.addon_dos()));
  for (const StartupFile& file : files) {
    EXPECT_EQ(fat_image::file_bytes(host.image(), ImageHost::mtools_path(file.dos)),
              as_tagged(file.bytes, block))
        << file.dos;
  }
  for (const fat_image::Entry& entry : fat_image::list(host.image())) {
    if (entry.short_path == "::/ACAD/NOTES.TXT") {
      EXPECT_EQ(entry.attributes, "ASHR");
    }
    if (entry.short_path.starts_with("::/ACAD/KEYPILOT")) {
      EXPECT_EQ(entry.name, entry.short_path.substr(entry.short_path.rfind('/') + 1))
          << "a new name with a long-name entry";
    }
  }
  EXPECT_TRUE(host.beside_image().empty()) << host.beside_image().front();
  std::set<std::string> was;
  for (const fat_image::Entry& entry : before) was.insert(entry.short_path);
  for (const fat_image::Entry& entry : fat_image::list(host.image())) {
    EXPECT_TRUE(was.count(entry.short_path) == 1 || entry.short_path.starts_with("::/ACAD/KEYPILOT"))
        << "new outside the product directory: " << entry.short_path;
  }

  expect_dos_reads_image(host, "\\ACAD", on_drive(host, files));
}

TEST_P(ImageDriveRun, ARepeatedInstallationChangesNoByteOfTheImage) {
  REQUIRE_FAT_TOOLS();
  ImageHost host(GetParam());
  startup_files(host);
  ASSERT_EQ(host.install().status, 0);
  const std::string installed = harness::read_file(host.image().path);
  const struct stat first = stat_of(host.image().path);

  const harness::PipedResult again = host.install();
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_TRUE(harness::read_file(host.image().path) == installed) << "the image changed";
  const struct stat second = stat_of(host.image().path);
  EXPECT_EQ(second.st_ino, first.st_ino) << "the image was written anew";
  EXPECT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
  EXPECT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
  EXPECT_TRUE(host.beside_image().empty()) << host.beside_image().front();
}

TEST_P(ImageDriveRun, AnUninstallationGivesBackEveryEntry) {
  REQUIRE_FAT_TOOLS();
  ImageHost host(GetParam());
  startup_files(host);
  fat_image::put_file(host.image(), "::/ACAD/SUPPORT/NOTES.TXT", "mine\r\n");
  fat_image::set_attributes(host.image(), "::/ACAD/SUPPORT/NOTES.TXT", "+s +h -a");
  const fat_image::Listing before = fat_image::list(host.image());
  ASSERT_EQ(host.install().status, 0);
  ASSERT_NE(fat_image::list(host.image()), before);

  const harness::PipedResult run = host.uninstall();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const fat_image::Listing after = fat_image::list(host.image());
  EXPECT_TRUE(after == before) << fat_image::differences(before, after);
  const fat_image::Check check = fat_image::check(host.image());
  EXPECT_TRUE(check.clean) << check.report;
  EXPECT_TRUE(host.beside_image().empty()) << host.beside_image().front();
}

// A program that keeps the image open while it lives, as an emulator
// running on it does: `sleep` given the image on a descriptor, or DOSBox
// on a configuration that mounts it.
class ImageOpener {
 public:
  ImageOpener(const std::string& image, const std::vector<std::string>& dosbox_args = {})
      : image_(image), program_(dosbox_args.empty() ? "sleep" : "dosbox") {
    pid_ = fork();
    if (pid_ != 0) return;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (dosbox_args.empty()) {
      if (open(image.c_str(), O_RDWR) < 0) _exit(127);
      execlp("sleep", "sleep", "60", static_cast<char*>(nullptr));
      _exit(127);
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::vector<char*> argv = {const_cast<char*>("dosbox")};
    for (const std::string& arg : dosbox_args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp("dosbox", argv.data());
    _exit(127);
  }
  ~ImageOpener() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  ImageOpener(const ImageOpener&) = delete;
  ImageOpener& operator=(const ImageOpener&) = delete;
  pid_t pid() const { return pid_; }
  const std::string& program() const { return program_; }

  // Waits (at most 10 s) until the program runs with the image open.
  bool ready() const {
    const std::string proc = "/proc/" + std::to_string(pid_);
    for (int i = 0; i < 1000; ++i) {
      std::string comm;
      try {
        comm = harness::read_file(proc + "/comm");
      } catch (const std::exception&) {
        return false;
      }
      if (comm == program_ + "\n") {
        for (const std::string& fd : entry_names(proc + "/fd")) {
          char target[4096];
          const ssize_t n = readlink((proc + "/fd/" + fd).c_str(), target, sizeof target);
          if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == image_) return true;
        }
      }
      usleep(10000);
    }
    return false;
  }

 private:
  static std::vector<std::string> entry_names(const std::string& dir_path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(dir_path.c_str())) {
      while (const dirent* entry = readdir(dir)) names.push_back(entry->d_name);
      closedir(dir);
    }
    return names;
  }

  std::string image_;
  std::string program_;
  pid_t pid_ = -1;
};

TEST_P(ImageDriveRun, AnImageThatAnotherProgramHasOpenIsRefused) {
  REQUIRE_FAT_TOOLS();
  ImageHost host(GetParam());
  const std::string before = harness::read_file(host.image().path);
  ImageOpener opener(host.image().path);
  ASSERT_TRUE(opener.ready());

  for (const bool uninstalling : {false, true}) {
    const harness::PipedResult run = uninstalling ? host.uninstall() : host.install();
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("sleep (pid " + std::to_string(opener.pid()) + ")"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(host.image().path), std::string::npos) << run.err;
  }
  EXPECT_TRUE(harness::read_file(host.image().path) == before) << "the image changed";
  EXPECT_TRUE(host.beside_image().empty()) << host.beside_image().front();
}

// A host tree copied in by mcopy from lower-case names: the host directory
// "acad release 12" gets a long-name entry and the short name ACADRE~1,
// the folder "support files" below SUPPORT the short name SUPPOR~1, and
// the all-lower-case 8.3 names only their short names (shown in lower
// case). The host is found by its short name (its long name, which is no
// DOS name, is refused), the block names it, and DOS reads every startup
// file by short names. The user's mtools settings
// (which would show short names in lower case, write no long names and
// point drives elsewhere) change nothing.
TEST_P(ImageDriveRun, LongNamesAreFoundByTheirShortNames) {
  REQUIRE_FAT_TOOLS();
  ImageHost host(GetParam());
  const std::string settings = "mtools_lower_case=1\nmtools_no_vfat=1\nmtools_skip_check=1\n"
                               "drive s: file=\"/dev/null\"\ndrive c: file=\"/dev/null\"\n";
  harness::write_file(host.scratch() / "home/.mtoolsrc", settings);
  harness::write_file(host.scratch() / "home/mine.rc", settings);
  host.set_env("HOME", host.scratch() / "home");
  host.set_env("MTOOLSRC", host.scratch() / "home/mine.rc");
  host.set_env("MTOOLS_LOWER_CASE", "1");
  host.set_env("MTOOLS_DOTTED_DIR", "1");
  const std::string tree = host.scratch() / "tree/acad release 12";
  harness::write_host_installation(tree, true);
  harness::write_file(tree + "/support/acad.lsp", "(princ)\r\n");
  harness::write_file(tree + "/support/support files/acad.lsp", "(setq deep 1)\r\n");
  fat_image::copy_in(host.image(), tree, "::/");
  const fat_image::Listing listing = fat_image::list(host.image());
  bool long_name_seen = false;
  for (const fat_image::Entry& entry : listing) {
    long_name_seen |= entry.short_path == "::/ACADRE~1" && entry.name == "acad release 12";
  }
  ASSERT_TRUE(long_name_seen) << "mcopy made no long name as expected";

  // The long name is no DOS name: refused, nothing written.
  const std::string untouched = harness::read_file(host.image().path);
  const harness::PipedResult long_name = host.install("\\acad release 12");
  EXPECT_EQ(long_name.status, 1) << long_name.out << long_name.err;
  EXPECT_TRUE(harness::read_file(host.image().path) == untouched) << "the image changed";

  const harness::PipedResult run = host.install("\\ACADRE~1");
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  const std::string drive(1, host.letter());
  const std::string block = startup_block_bytes(doubled(drive + ":\\ACADRE~1\\KEYPILOT\\KEYPILOT.EXE"));
  EXPECT_EQ(fat_image::file_bytes(host.image(), "::/ACADRE~1/SUPPORT/ACAD.LSP"), "(princ)\r\n" + block);
  expect_dos_reads_image(host, "\\ACADRE~1",
                         {drive + ":\\ACADRE~1\\SUPPORT\\ACAD.LSP",
                          drive + ":\\ACADRE~1\\SUPPORT\\SUPPOR~1\\ACAD.LSP"});
}

// --dry-run and --verify before the installation, and --verify after it,
// hold the image without writing: every byte and the image's own file stay.
TEST_P(ImageDriveRun, DryRunAndVerifyWriteNothing) {
  REQUIRE_FAT_TOOLS();
  ImageHost host(GetParam());
  startup_files(host);
  struct Look {
    const char* option;
    bool after_the_installation;
    int status;
  };
  for (const Look& look : {Look{"--dry-run", false, 0}, Look{"--verify", false, 1},
                           Look{"--verify", true, 0}}) {
    SCOPED_TRACE(std::string(look.option) + (look.after_the_installation ? " after" : " before"));
    if (look.after_the_installation) {
      ASSERT_EQ(host.install().status, 0);
    }
    const std::string before = harness::read_file(host.image().path);
    const struct stat was = stat_of(host.image().path);
    std::vector<std::string> args = {"--host", host.host_dos(), look.option};
    if (!look.after_the_installation) args.push_back("--accept-terms");
    const harness::PipedResult run = harness::run_piped(host.options(args), "", 30000);
    EXPECT_EQ(run.status, look.status) << run.out << run.err;
    EXPECT_TRUE(harness::read_file(host.image().path) == before) << "the image changed";
    EXPECT_EQ(stat_of(host.image().path).st_ino, was.st_ino);
    EXPECT_TRUE(host.beside_image().empty()) << host.beside_image().front();
  }
}

// A floppy with no cluster free: the run ends with the failure in mtools's
// words, naming the image and the DOS path, and the image stays as it was.
TEST(ImageDriveFull, AFullImageEndsTheRunAndStaysAsItWas) {
  REQUIRE_FAT_TOOLS();
  ImageHost host(Kind::kFloppy);
  const harness::PipedResult dir = fat_image::mtools(host.image(), "mdir", {"::/"});
  std::string free;
  for (const char c : dir.out.substr(0, dir.out.find("bytes free"))) {
    if (c >= '0' && c <= '9') free += c;
    if (c == '\n') free.clear();
  }
  ASSERT_FALSE(free.empty()) << dir.out;
  harness::write_file(host.scratch() / "out/FILL.BIN", std::string(std::stoul(free), 'x'));
  fat_image::copy_in(host.image(), host.scratch() / "out/FILL.BIN", "::/");
  const std::string before = harness::read_file(host.image().path);

  const harness::PipedResult run = host.install();
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find(host.image().path + "::/ACAD/"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Disk full"), std::string::npos) << run.err;
  EXPECT_TRUE(harness::read_file(host.image().path) == before) << "the image changed";
  EXPECT_TRUE(host.beside_image().empty()) << host.beside_image().front();
}

std::string kind_test_name(const ::testing::TestParamInfo<Kind>& info) {
  switch (info.param) {
    case Kind::kFloppy: return "Fat12FloppyAsA";
    case Kind::kHardDisk: return "Fat16PartitionedHardDisk";
    case Kind::kFat32: return "Fat32Volume";
  }
  return "Unknown";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageDriveRun,
                         ::testing::Values(Kind::kFloppy, Kind::kHardDisk, Kind::kFat32),
                         kind_test_name);

// The image named by the emulator's own configuration (imgmount, the
// distribution's folder by mount): the installation, then DOSBox on that
// same file reads it; and while DOSBox runs on it, a run is refused and
// names DOSBox.
class ImageThroughDosboxConf : public ::testing::TestWithParam<Kind> {};

TEST_P(ImageThroughDosboxConf, TheInstallationIsWhatDosboxSeesAndARunningDosboxIsNamed) {
  REQUIRE_FAT_TOOLS();
  REQUIRE_DOSBOX();
  ImageHost host(GetParam());
  const std::optional<dosbox::ImageMount> mount =
      fat_image::dosbox_mount(host.image(), host.letter());
  ASSERT_TRUE(mount.has_value());
  const std::string conf = host.scratch() / "d/dosbox.conf";
  const std::string text = dosbox::headless_conf(
      {{'D', host.scratch() / "d"}, {'E', host.scratch() / "out"}}, {*mount});
  harness::write_file(conf, text);
  harness::RunOptions options = host.options({"--dosbox-conf", conf});
  options.env.clear();
  const std::string drive(1, host.letter());
  const harness::PipedResult run = harness::run_piped(options, drive + "\n\\ACAD\ny\n\n", 30000);
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err.find("not mapped"), std::string::npos) << run.err;

  dosbox::Session session;
  session.conf = text;
  session.out_drive = 'E';
  session.out_dir = host.scratch() / "out";
  session.home = host.scratch().path();
  expect_dos_reads_image(host, "\\ACAD", {drive + ":\\ACAD\\SUPPORT\\ACAD.LSP"});

  // DOSBox on the configuration, looping in a batch file of its E: drive.
  harness::write_file(host.scratch() / "out/LOOP.BAT", ":again\r\ngoto again\r\n");
  harness::write_file(host.scratch() / "loop.conf", text + "E:\\LOOP.BAT\n");
  const std::string installed = harness::read_file(host.image().path);
  ImageOpener dosbox_running(host.image().path, {"-conf", host.scratch() / "loop.conf", "-noconsole"});
  ASSERT_TRUE(dosbox_running.ready());
  const harness::PipedResult refused = harness::run_piped(options, drive + "\n\\ACAD\ny\n\n", 30000);
  EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
  EXPECT_NE(refused.err.find("dosbox (pid " + std::to_string(dosbox_running.pid()) + ")"),
            std::string::npos)
      << refused.err;
  EXPECT_TRUE(harness::read_file(host.image().path) == installed) << "the image changed";
}

INSTANTIATE_TEST_SUITE_P(Kinds, ImageThroughDosboxConf,
                         ::testing::Values(Kind::kFloppy, Kind::kHardDisk), kind_test_name);

}  // namespace
