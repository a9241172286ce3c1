#include "support/scratch_tree.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "core/names.h"
#include "platform/console/brk.h"
#include "platform/console/console.h"
#include "platform/console/input.h"
#include "platform/files/drives.h"
#include "platform/system/failure.h"
#include "platform/system/os.h"
#include "platform/system/program_exit.h"

void make_names_plain() {
  static const bool done = (setupkit::unscramble_names(), true);
  (void)done;
}

void ScratchTree::SetUp() {
  make_names_plain();
  scratch_.emplace();
  saved_drives_ = dos::drives();
  dos::DriveTable table;
  table.set('C', root());
  dos::set_drives(table);
  dos::set_console(nullptr);
  dos::set_os(nullptr);
  give_input("");
}

void ScratchTree::TearDown() {
  // A test's own Os may be gone already: the held drive folders are let
  // go through the system's.
  dos::set_os(nullptr);
  dos::set_console(nullptr);
  dos::set_drives(saved_drives_);
  dos::set_input_fd(0);
  if (input_fd_ >= 0) close(input_fd_);
  input_fd_ = -1;
  scratch_.reset();
}

std::string ScratchTree::path(std::string_view relative) const {
  return root() + "/" + std::string(relative);
}

void ScratchTree::put_tree(std::initializer_list<std::string_view> entries) const {
  for (const std::string_view entry : entries) {
    if (entry.ends_with('/')) {
      put_dir(path(entry));
    } else {
      put_file(path(entry), "");
    }
  }
}

void ScratchTree::put_files(
    std::initializer_list<std::pair<std::string_view, std::string_view>> files) const {
  for (const auto& [relative, bytes] : files) put_file(path(relative), bytes);
}

void ScratchTree::give_input(std::string_view text) {
  if (input_fd_ >= 0) close(input_fd_);
  // A file rather than a pipe, so that any length fits without a writer.
  const std::string file = root() + "/.stdin";
  put_file(file, text);
  input_fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
  unlink(file.c_str());
  dos::set_input_fd(input_fd_);
}

const dos::ScreenModel& ScratchTree::screen() const {
  return dos::console().screen();
}

std::string ScratchTree::row(int r) const {
  std::string text = screen().row_text(r);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::vector<std::string> ScratchTree::rows(int first, std::size_t count) const {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(row(first + static_cast<int>(i)));
  return out;
}

// Every fatal exit names what failed: a step that ends the program with
// status 1 must have recorded why, itself (a record from before the step
// does not count).
int ScratchTree::exit_status_of(const std::function<void()>& step) {
  dos::clear_failure();
  try {
    step();
  } catch (const dos::ProgramExit& exit) {
    if (exit.status == 1) {
      const dos::Failure* failure = dos::last_failure();
      EXPECT_TRUE(failure != nullptr && (failure->error != 0 || !failure->what.empty()))
          << "a fatal exit without a reason for the diagnostic line";
    }
    return exit.status;
  }
  return -1;
}

void put_file(const std::string& path, std::string_view bytes) { harness::write_file(path, bytes); }

std::string file_bytes(const std::string& path) { return harness::read_file(path); }

void put_dir(const std::string& path) { harness::make_dirs(path); }
