// A real DOS reads what a run installed: after the installer, DOSBox
// mounts the same folders and looks for the add-on where the startup block
// looks for it, copies it out, lists the product directory and types every
// startup file (TYPE stops at the DOS end-of-file mark 0x1A, as DOS text
// reads do). Outside CI a machine without DOSBox skips these; in CI they
// fail.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dos_reads.h"
#include "support/dosbox.h"
#include "support/expected_block.h"

namespace {

struct StartupFile {
  std::string path;   // below the host directory, as the host system spells it
  std::string bytes;  // before the installation
};

struct InteropCase {
  const char* name;
  char drive;                        // the drive of the host directory
  std::string host;                  // below that drive's folder
  bool lower_case_names;             // ACAD.EXE ... SUPPORT spelled in lower case
  std::vector<StartupFile> files;    // startup files before the installation
  std::string answers;               // drive, directory, confirmation, terms
  std::string addon;                 // the DOS path that the block names
  std::vector<std::string> dos_startup_files;  // every startup file, as DOS names it
  int runs = 1;
};

void PrintTo(const InteropCase& c, std::ostream* os) { *os << c.name; }

class DosboxInterop : public ::testing::TestWithParam<InteropCase> {};

TEST_P(DosboxInterop, DosFindsTheAddonAndReadsEveryBlock) {
  REQUIRE_DOSBOX();
  const InteropCase& c = GetParam();
  harness::ScratchDir scratch;
  const std::string drive_dir = scratch / std::string(1, static_cast<char>(c.drive + 32));
  const std::string host = drive_dir + "/" + c.host;
  harness::write_host_installation(host, c.lower_case_names);
  for (const StartupFile& file : c.files) harness::write_file(host + "/" + file.path, file.bytes);
  const std::string dist = scratch / "c/DIST";
  harness::write_distribution(dist);

  harness::RunOptions options;
  options.cwd = dist;
  options.env["SETUPKIT_DRIVE_C"] = scratch / "c";
  options.env["SETUPKIT_DRIVE_D"] = scratch / "d";
  options.unset_env.push_back("SETUPKIT_DOSBOX_CONF");
  for (int run = 0; run < c.runs; ++run) {
    const harness::PipedResult result = harness::run_piped(options, c.answers);
    ASSERT_EQ(result.status, 0) << "run " << run + 1 << "\n" << result.out << result.err;
  }

  // Every byte a startup file had is still in it, around the one block.
  const std::string block = startup_block_bytes(doubled(c.addon));
  for (const StartupFile& file : c.files) {
    EXPECT_EQ(harness::read_file(host + "/" + file.path), as_tagged(file.bytes, block))
        << file.path;
  }

  harness::make_dirs(scratch / "d");
  dosbox::Session session;
  session.conf = dosbox::headless_conf(
      {{'C', scratch / "c"}, {'D', scratch / "d"}, {'E', scratch / "out"}});
  session.out_drive = 'E';
  session.out_dir = scratch / "out";
  session.home = scratch.path();
  expect_dos_reads(session, c.addon, c.dos_startup_files);
}

const std::string kPlainAnswers = "C\n\\ACAD\ny\n\n";
const std::string kAddon = "C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE";

INSTANTIATE_TEST_SUITE_P(
    HostTrees, DosboxInterop,
    ::testing::Values(
        InteropCase{"UpperCaseNames", 'C', "ACAD", false,
                    {{"SUPPORT/ACAD.LSP", "(princ)\r\n"}}, kPlainAnswers, kAddon,
                    {"C:\\ACAD\\SUPPORT\\ACAD.LSP"}},
        InteropCase{"LowerCaseNamesUpperCaseAnswers", 'C', "acad", true,
                    {{"support/acad.lsp", "(setq mine 1)\r\n"}}, kPlainAnswers, kAddon,
                    {"C:\\ACAD\\SUPPORT\\ACAD.LSP"}},
        InteropCase{"LowerCaseAnswer", 'C', "ACAD", false, {{"ACAD.LSP", "; mine\r\n(princ)"}},
                    "c\n\\acad\ny\n\n", "c:\\acad\\KEYPILOT\\KEYPILOT.EXE",
                    {"C:\\ACAD\\ACAD.LSP"}},
        InteropCase{"NamesThatDifferOnlyInCase", 'C', "Acad", false,
                    {{"ACAD.LSP", "(setq upper 1)\r\n"}, {"acad.lsp", "(setq lower 1)\r\n"}},
                    kPlainAnswers, kAddon, {"C:\\ACAD\\ACAD.LSP", "C:\\ACAD\\ACAD~1.LSP"}},
        InteropCase{"DeepHostDirectoryOnDriveD", 'D', "APPS/CAD/R12/ACAD", false,
                    {{"SUPPORT/ACAD.LSP", ""}}, "D\n\\APPS\\CAD\\R12\\ACAD\ny\n\n",
                    "D:\\APPS\\CAD\\R12\\ACAD\\KEYPILOT\\KEYPILOT.EXE",
                    {"D:\\APPS\\CAD\\R12\\ACAD\\SUPPORT\\ACAD.LSP"}},
        InteropCase{"SeveralStartupFilesOneEndingInEof", 'C', "ACAD", false,
                    {{"ACAD.LSP", "(princ)"},
                     {"SUPPORT/ACAD.LSP", "(load \"extra\")\r\n\x1a"},
                     {"SUPPORT/OLD/ACAD.LSP", "; old\r\n\r\n"}},
                    kPlainAnswers, kAddon,
                    {"C:\\ACAD\\ACAD.LSP", "C:\\ACAD\\SUPPORT\\ACAD.LSP",
                     "C:\\ACAD\\SUPPORT\\OLD\\ACAD.LSP"}},
        InteropCase{"EndOfFileMarksInTheMiddleAndTwoAtTheEnd", 'C', "ACAD", false,
                    {{"ACAD.LSP", "(setq a 1)\r\n\x1a(junk)\r\n"},
                     {"SUPPORT/ACAD.LSP", "(princ)\r\n\x1a\x1a"}},
                    kPlainAnswers, kAddon,
                    {"C:\\ACAD\\ACAD.LSP", "C:\\ACAD\\SUPPORT\\ACAD.LSP"}, 2},
        InteropCase{"StartupFileBelowLongNamedFolders", 'C', "ACADDEEP", false,
                    {{"SUPPORT/" + std::string(20, 'a') + "/" + std::string(24, 'b') + "/" +
                          std::string(20, 'c') + "/ACAD.LSP",
                      "(setq deep 1)\r\n"}},
                    "C\n\\ACADDEEP\ny\n\n", "C:\\ACADDEEP\\KEYPILOT\\KEYPILOT.EXE",
                    {"C:\\ACADDEEP\\SUPPORT\\AAAAAA~1\\BBBBBB~1\\CCCCCC~1\\ACAD.LSP"}},
        InteropCase{"NoStartupFileOneIsCreated", 'C', "ACAD", false, {}, kPlainAnswers, kAddon,
                    {"C:\\ACAD\\ACAD.LSP"}},
        InteropCase{"RepeatedInstallation", 'C', "ACAD", false,
                    {{"SUPPORT/ACAD.LSP", "(princ)\r\n"}}, kPlainAnswers, kAddon,
                    {"C:\\ACAD\\SUPPORT\\ACAD.LSP"}, 2}),
    [](const ::testing::TestParamInfo<InteropCase>& info) { return info.param.name; });

// Host directories that DOS shows under made-up short names: the run is
// refused with nothing written, and the short name its line gives is the
// one under which DOS finds the host program.
TEST(DosboxInteropNames, ALongNamedHostIsRefusedAndItsShortNameIsTheOneDosUses) {
  REQUIRE_DOSBOX();
  const std::vector<std::string> folders = {"AutoCAD R12", "autocad-release12", "acad.r12dir"};
  harness::ScratchDir scratch;
  const std::string drive_c = scratch / "c";
  for (const std::string& folder : folders) harness::write_host_installation(drive_c + "/" + folder, false);
  harness::write_distribution(drive_c + "/DIST");

  harness::RunOptions options;
  options.cwd = drive_c + "/DIST";
  options.env["SETUPKIT_DRIVE_C"] = drive_c;
  options.unset_env.push_back("SETUPKIT_DOSBOX_CONF");
  dosbox::Session session;
  session.conf = dosbox::headless_conf({{'C', drive_c}, {'E', scratch / "out"}});
  session.out_drive = 'E';
  session.out_dir = scratch / "out";
  session.home = scratch.path();
  std::vector<std::string> shown;
  for (const std::string& folder : folders) {
    const harness::PipedResult result = harness::run_piped(options, "C\n\\" + folder + "\ny\n\n");
    EXPECT_EQ(result.status, 1) << folder << "\n" << result.err;
    EXPECT_FALSE(harness::exists(drive_c + "/" + folder + "/KEYPILOT")) << folder;
    const std::smatch found = [&] {
      std::smatch m;
      std::regex_search(result.err, m, std::regex("DOS shows this folder as ([^ ,]+),"));
      return m;
    }();
    ASSERT_FALSE(found.empty()) << result.err;
    shown.push_back(found[1].str());
    session.commands.push_back("if exist C:\\" + shown.back() + "\\ACAD.EXE echo " + folder +
                               ">> E:\\FOUND.TXT");
  }
  const dosbox::Result result = dosbox::run(session);
  ASSERT_TRUE(result.finished) << "DOSBox did not run the commands:\n" << result.log;
  std::string expected;
  for (const std::string& folder : folders) expected += folder + "\r\n";
  EXPECT_EQ(dosbox::output(session, "FOUND.TXT"), expected)
      << "short names " << shown[0] << ", " << shown[1] << ", " << shown[2];
}

// A configuration whose C: is a disk image: C: is the image's volume, so
// an answer that names a folder of this system through C: names nothing
// there and writes nothing, neither into that folder nor into the image,
// which DOS still finds empty.
TEST(DosboxInteropConf, AFolderOfThisSystemNamedThroughAnImageIsNotFoundAndNothingIsWritten) {
  REQUIRE_DOSBOX();
  harness::ScratchDir scratch;
  const std::string image = scratch / "c.img";
  const harness::PipedResult made = [&] {
    harness::RunOptions mkfs;
    mkfs.program = "mkfs.fat";
    mkfs.args = {"-C", image, "1440"};
    return harness::run_piped(mkfs, "");
  }();
  if (made.status != 0) {
    if (dosbox::in_ci()) FAIL() << "mkfs.fat failed (CI is set):\n" << made.err;
    GTEST_SKIP() << "mkfs.fat (dosfstools) cannot make an image: " << made.err;
  }
  const std::string image_before = harness::read_file(image);
  harness::write_host_installation(scratch / "real/ACAD", false);
  harness::write_distribution(scratch / "d/DIST");
  const std::string conf = "[sdl]\noutput=surface\n[mixer]\nnosound=true\n[autoexec]\n"
                           "imgmount c \"" + image + "\" -t floppy\nmount d \"" + (scratch / "d") +
                           "\"\nmount e \"" + (scratch / "out") + "\"\n";
  harness::write_file(scratch / "dosbox.conf", conf);

  harness::RunOptions options;
  options.cwd = scratch / "d/DIST";
  options.args = {"--dosbox-conf", scratch / "dosbox.conf"};
  options.unset_env.push_back("SETUPKIT_DOSBOX_CONF");
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    options.unset_env.push_back(std::string("SETUPKIT_DRIVE_") + letter);
  }
  const harness::PipedResult result =
      harness::run_piped(options, "C\n" + (scratch / "real/ACAD") + "\ny\n\n");
  EXPECT_EQ(result.status, 1) << result.out << result.err;
  EXPECT_NE(result.err.find("(" + image + "::/"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("; the image " + image + " is left as it was"), std::string::npos)
      << result.err;
  EXPECT_FALSE(harness::exists(scratch / "real/ACAD/KEYPILOT"));
  EXPECT_FALSE(harness::exists(scratch / "real/ACAD/ACAD.LSP"));
  EXPECT_EQ(harness::read_file(image), image_before);

  dosbox::Session session;
  session.conf = conf;
  session.commands = {"dir c:\\ > E:\\DIR.TXT"};
  session.out_drive = 'E';
  session.out_dir = scratch / "out";
  session.home = scratch.path();
  const dosbox::Result ran = dosbox::run(session);
  ASSERT_TRUE(ran.finished) << "DOSBox did not run the commands:\n" << ran.log;
  EXPECT_NE(dosbox::output(session, "DIR.TXT").find("not found"), std::string::npos)
      << dosbox::output(session, "DIR.TXT");
}

// A whole installation driven by the emulator's own configuration, with a
// quoted home-relative mount, then DOSBox started on that same file.
TEST(DosboxInteropConf, AnInstallationByTheConfigurationIsWhatDosboxSees) {
  REQUIRE_DOSBOX();
  harness::ScratchDir scratch;
  const std::string drive_c = scratch / "home/dos drive";
  harness::write_host_installation(drive_c + "/ACAD", true);
  harness::write_file(drive_c + "/ACAD/support/acad.lsp", "(princ)\r\n\x1a");
  harness::write_distribution(drive_c + "/DIST");
  const std::string conf =
      "# DOSBox, as its user keeps it\n[sdl]\nfullscreen=false\noutput=surface\n"
      "[mixer]\nnosound=true\n[dos]\nkeyboardlayout=auto\n[autoexec]\n"
      "# the CAD drive, and the folder for the check's files\n"
      "mount c \"~/dos drive\"\nMOUNT E \"" + (scratch / "out") + "\" -t dir\n"
      "imgmount d \"" + (scratch / "cad.iso") + "\" -t iso\n";
  harness::write_file(scratch / "dosbox.conf", conf);

  harness::RunOptions options;
  options.cwd = drive_c + "/DIST";
  options.args = {"--dosbox-conf", scratch / "dosbox.conf"};
  options.env["HOME"] = scratch / "home";
  options.unset_env.push_back("SETUPKIT_DOSBOX_CONF");
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    options.unset_env.push_back(std::string("SETUPKIT_DRIVE_") + letter);
  }
  const harness::PipedResult result = harness::run_piped(options, kPlainAnswers);
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  EXPECT_NE(result.err.find("drive D: not mapped (a CD image)"), std::string::npos) << result.err;

  dosbox::Session session;
  session.conf = conf;
  session.out_drive = 'E';
  session.out_dir = scratch / "out";
  session.home = scratch / "home";
  expect_dos_reads(session, kAddon, {"C:\\ACAD\\SUPPORT\\ACAD.LSP"});
}

}  // namespace
