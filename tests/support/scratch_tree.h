// The fixture of the tests that run the platform layer or installer steps
// in process: drive C: mapped to a fresh scratch directory (a
// harness::ScratchDir), a console with only its screen model, standard
// input from a file, the name table plain. The drive table, the Os, the
// console and standard input are put back after each test, and the drive
// folders held meanwhile let go.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/scratch.h"
#include "platform/console/screen_model.h"
#include "platform/files/drives.h"

class ScratchTree : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The scratch directory that drive C: stands for, and paths below it.
  const std::string& root() const { return scratch_->path(); }
  std::string path(std::string_view relative) const;

  // Puts each of `entries` below the root: a directory (and its parents)
  // when it ends in "/", else an empty file.
  void put_tree(std::initializer_list<std::string_view> entries) const;
  // Puts each file below the root with its bytes: {path, bytes}.
  void put_files(
      std::initializer_list<std::pair<std::string_view, std::string_view>> files) const;

  // Standard input holds `text`, then ends.
  void give_input(std::string_view text);

  const dos::ScreenModel& screen() const;
  // Row `row` of the screen model without its trailing blanks.
  std::string row(int row) const;
  // Rows `first` to `first + count - 1`, each as row() gives it.
  std::vector<std::string> rows(int first, std::size_t count) const;

  // Runs `step`; the exit status it ended the program with, or -1 when it
  // returned.
  int exit_status_of(const std::function<void()>& step);

 private:
  std::optional<harness::ScratchDir> scratch_;
  dos::DriveTable saved_drives_;
  int input_fd_ = -1;
};

// Makes the name table plain once per test program.
void make_names_plain();

// The file helpers of harness/scratch.h, under the names these tests use;
// each throws when it fails. Writes `bytes` to `path`, creating parent
// directories.
void put_file(const std::string& path, std::string_view bytes);
// The bytes of `path`.
std::string file_bytes(const std::string& path);
// A directory and its parents.
void put_dir(const std::string& path);
