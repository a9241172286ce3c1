/*
 * Gives each test a temporary directory as drive C: and puts the platform layer's process-wide
 * settings (drives, console, Os, input) back to a known state before and after it. Input is
 * supplied as a file that replaces the input descriptor, and output is read back from the
 * console's screen model. The free functions write and read files byte for byte.
 */
#include "support/platform_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/host_location.h"
#include "core/names.h"
#include "platform/brk.h"
#include "platform/console.h"
#include "platform/drives.h"
#include "platform/input.h"
#include "platform/os.h"
#include "platform/program_exit.h"

void make_names_plain() {
  // A local static is initialised once, so the names are unscrambled once per process however many
  // tests run.
  static const bool done = (setupkit::unscramble_names(), true);
  (void)done;
}

void PlatformTest::SetUp() {
  make_names_plain();
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/setupkit-test-XXXXXX";
  // mkdtemp writes the real name over the X's in place, so pattern holds the directory's path
  // afterwards.
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  root_ = pattern;
  dos::DriveTable table;
  table.set('C', root_);
  dos::set_drives(table);
  dos::set_console(nullptr);
  dos::set_os(nullptr);
  setupkit::g_product_dir_present = false;
  // Needs root_, where the input file is made for a moment.
  give_input("");
}

void PlatformTest::TearDown() {
  dos::set_os(nullptr);
  dos::set_console(nullptr);
  dos::set_drives(dos::DriveTable());
  // Input is pointed away before its descriptor is closed, so it never refers to a closed number.
  dos::set_input_fd(0);
  if (input_fd_ >= 0) close(input_fd_);
  input_fd_ = -1;
  std::error_code ignored;
  // Give back write permission that a test took away, then remove.
  std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (auto it = std::filesystem::recursive_directory_iterator(root_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The iterator yields a directory before entering it, so the rights given here let the next
    // step go in. Symbolic links are left out, since changing permissions follows them, perhaps
    // out of the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(root_, ignored);
}

std::string PlatformTest::path(std::string_view relative) const {
  return root_ + "/" + std::string(relative);
}

void PlatformTest::give_input(std::string_view text) {
  if (input_fd_ >= 0) close(input_fd_);
  // A file rather than a pipe, so that any length fits without a writer.
  const std::string file = root_ + "/.stdin";
  put_file(file, text);
  input_fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // The open descriptor keeps the contents readable, while the test's tree shows no extra file.
  unlink(file.c_str());
  dos::set_input_fd(input_fd_);
}

const dos::ScreenModel& PlatformTest::screen() const {
  return dos::console().screen();
}

std::string PlatformTest::row(int r) const {
  std::string text = screen().row_text(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

int PlatformTest::exit_status_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const dos::ProgramExit& exit) {
    return exit.status;
  }
  // Means that the step returned without ending the program; exceptions of other types pass
  // through.
  return -1;
}

void put_file(const std::string& path, std::string_view bytes) {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
  // Binary mode keeps line ends as given. The stream is closed on return, so the file is complete
  // for whoever opens it next.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string file_bytes(const std::string& path) {
  // A file that cannot be opened reads as an empty string, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

void put_dir(const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(path, ignored);
}
