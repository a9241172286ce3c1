// Scratch directories and sample installations for the end-to-end tests.
//
// On DOS the installer worked on drive letters and a floppy holding the
// distribution files. Here each test gets a directory of its own, which the
// tests map to drive C: through SETUPKIT_DRIVE_C, with a sample host
// installation and a distribution folder in it.
#pragma once

#include <string>
#include <string_view>

#include "harness/pty_run.h"

namespace harness {

// The default contents of the sample distribution files; the add-on holds
// a NUL, a DOS end-of-file byte and a byte above 0x7f.
inline constexpr std::string_view kSampleAddon{"MZ keypilot add-on\x00\x01\x1a\xff", 22};
inline constexpr std::string_view kSampleHelp = "KEYPILOT help\r\n";

// A unique temporary directory (mkdtemp under $TMPDIR or /tmp, its path
// with links resolved, so that it is the path a program's getcwd reports).
// Removed with all it holds on destruction, without following links and
// whatever the permissions inside, unless SETUPKIT_KEEP_SCRATCH is set
// (the kept path is then written to standard error).
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view rel) const;  // path() + "/" + rel

 private:
  std::string path_;
};

// These throw std::runtime_error on failure.
void write_file(const std::string& path, std::string_view bytes);  // creates parent directories
std::string read_file(const std::string& path);                    // the whole file as bytes
void make_dirs(const std::string& path);
bool exists(const std::string& path);  // lstat: a dangling link exists
// Renames each of the files and directories of a sample host installation
// in `dir` (below) to its name in lower case.
void lower_case_host_names(const std::string& dir);

// A sample host installation in `dir`: ACAD.EXE, ACAD.OVL, ACADL.OVL,
// ACAD.PGP and the directory SUPPORT, each name in lower case when asked.
void write_host_installation(const std::string& dir, bool lower_case_names = false);
// The sample distribution files in `dir`: KEYPILOT.HLP, KEYPILOT.EXE (as
// given) and SETUPKIT.EXE.
void write_distribution(const std::string& dir,
                        std::string_view addon_bytes = kSampleAddon,
                        std::string_view help_bytes = kSampleHelp);

// A sample host installation and distribution folder, drive C: being the
// scratch root:
//   <root>/ACAD/ACAD.EXE, ACAD.OVL, ACADL.OVL, ACAD.PGP and <root>/ACAD/SUPPORT/
//   <root>/DIST/KEYPILOT.HLP, KEYPILOT.EXE (as given), SETUPKIT.EXE
struct InstallTree {
  ScratchDir scratch;
  std::string host;  // <root>/ACAD
  std::string dist;  // <root>/DIST
  explicit InstallTree(std::string addon_bytes = std::string(kSampleAddon),
                       std::string help_bytes = std::string(kSampleHelp));
  // Runs the installer in dist with SETUPKIT_DRIVE_C set to the root and
  // every other SETUPKIT_DRIVE_<L> of the test's environment removed.
  RunOptions options() const;
};

}  // namespace harness
