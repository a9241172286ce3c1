// Test fixture: a fresh temporary directory mapped as drive C:, the drive
// table and the Os in force put back after each test.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/os.h"

namespace dos::testing {

// Counts the directory reads, and gives every directory the times that the
// test sets, as a file system's clock would: by default long settled, so
// that what was read of a directory may be used again.
class TimesOs : public Os {
 public:
  int lists = 0;
  std::vector<std::string> listed;
  timespec modified{1000, 0};
  timespec changed{1000, 0};

  bool list_directory(const char* path, std::vector<DirEntry>* out) override {
    ++lists;
    listed.emplace_back(path);
    return Os::list_directory(path, out);
  }
  int stat(const char* path, struct stat* st) override {
    const int rc = Os::stat(path, st);
    if (rc == 0 && S_ISDIR(st->st_mode)) {
      st->st_mtim = modified;
      st->st_ctim = changed;
    }
    return rc;
  }
};

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = drives();
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "setupkit-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    root_ = std::filesystem::canonical(tmpl).string();
    DriveTable table;
    table.set('C', root_);
    set_drives(table);
  }

  void TearDown() override {
    set_os(nullptr);
    set_drives(saved_);
    std::error_code ignored;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(root_, ignored);
  }

  // The host path of `rel` below the drive's root.
  std::string host(const std::string& rel) const { return root_ + "/" + rel; }

  void make_dir(const std::string& rel) const {
    std::filesystem::create_directories(host(rel));
  }

  void make_file(const std::string& rel,
                 const std::string& content = "") const {
    std::ofstream(host(rel), std::ios::binary) << content;
  }

  std::string read_file(const std::string& rel) const {
    std::ifstream in(host(rel), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string root_;

 private:
  DriveTable saved_;
};

}  // namespace dos::testing
