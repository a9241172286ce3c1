// A real DOS reads what an uninstallation left: after an installation and
// an uninstallation, DOSBox mounts the same folders, looks for the add-on
// where the blocks named it, and types every startup file (TYPE stops at
// the DOS end-of-file mark 0x1A, as DOS text reads do): no block, the add-on
// not found, and each startup file as DOS read it before the installation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/dosbox.h"

namespace {

struct StartupFile {
  std::string path;   // below the host directory
  std::string dos;    // its DOS path
  std::string bytes;  // before the installation
};

// What TYPE shows of a file: its bytes up to the first 0x1A.
std::string as_dos_reads(const std::string& bytes) { return bytes.substr(0, bytes.find('\x1a')); }

TEST(DosboxUninstall, DosFindsNoBlockAndNoAddon) {
  REQUIRE_DOSBOX();
  harness::ScratchDir scratch;
  const std::string host = scratch / "c/ACAD";
  harness::write_host_installation(host);
  const std::vector<StartupFile> files = {
      {"ACAD.LSP", "C:\\ACAD\\ACAD.LSP", "(princ)\r\n\x1a"},
      {"SUPPORT/ACAD.LSP", "C:\\ACAD\\SUPPORT\\ACAD.LSP", "(setq a 1)\r\n\x1a(b)\x1a"},
      {"SUPPORT/R12/acad.lsp", "C:\\ACAD\\SUPPORT\\R12\\ACAD.LSP", "; mine"},
  };
  for (const StartupFile& file : files) harness::write_file(host + "/" + file.path, file.bytes);
  harness::write_distribution(scratch / "c/DIST");

  harness::RunOptions options;
  options.cwd = scratch / "c/DIST";
  options.env["SETUPKIT_DRIVE_C"] = scratch / "c";
  options.unset_env.push_back("SETUPKIT_DOSBOX_CONF");
  options.args = {"--host", "C:\\ACAD", "--accept-terms"};
  harness::PipedResult result = harness::run_piped(options, "");
  ASSERT_EQ(result.status, 0) << result.out << result.err;
  options.args = {"--host", "C:\\ACAD", "--uninstall"};
  result = harness::run_piped(options, "");
  ASSERT_EQ(result.status, 0) << result.out << result.err;

  dosbox::Session session;
  session.conf = dosbox::headless_conf({{'C', scratch / "c"}, {'E', scratch / "out"}});
  session.out_drive = 'E';
  session.out_dir = scratch / "out";
  session.home = scratch.path();
  session.commands.push_back("if exist C:\\ACAD\\KEYPILOT\\KEYPILOT.EXE echo found> E:\\FOUND.TXT");
  session.commands.push_back("if not exist C:\\ACAD\\KEYPILOT\\NUL echo gone> E:\\GONE.TXT");
  for (std::size_t i = 0; i < files.size(); ++i) {
    session.commands.push_back("type " + files[i].dos + " > E:\\LSP" + std::to_string(i + 1) +
                               ".TXT");
  }
  const dosbox::Result dos = dosbox::run(session);
  ASSERT_TRUE(dos.finished) << "DOSBox did not run the commands:\n" << dos.log;
  EXPECT_EQ(dosbox::output(session, "FOUND.TXT"), "");
  EXPECT_EQ(dosbox::output(session, "GONE.TXT"), "gone\r\n");
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::string typed = dosbox::output(session, "LSP" + std::to_string(i + 1) + ".TXT");
    EXPECT_EQ(typed, as_dos_reads(files[i].bytes)) << files[i].dos;
    EXPECT_EQ(typed.find("KEYPILOT"), std::string::npos) << files[i].dos;
    EXPECT_EQ(harness::read_file(host + "/" + files[i].path), files[i].bytes) << files[i].path;
  }
}

}  // namespace
