// The fixture of the tests of the tagging of the host startup files
// (src/hook/tagging_test.cpp, tagging_refusal_test.cpp).
#pragma once

#include "hook/tagging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <optional>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/fatal_exit.h"
#include "platform/files/directory.h"
#include "platform/files/path_parts.h"
#include "platform/system/failure.h"
#include "support/expected_block.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

class Tagging : public ScratchTree {
 public:
  using ScratchTree::path;

 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    put_dir(path("ACAD/SUPPORT"));
  }

  RunReport report_;

  int run_fix_lsp() {
    return exit_status_of([&] {
      std::string host_dir;
      dos::fnmerge(&host_dir, location_.drive.c_str(), location_.dir.c_str(), "", "");
      const std::optional<dos::Directory> host = dos::open_directory(host_dir);
      if (!host) fatal_exit(kFileError);
      tag_startup_files(location_, *host, &report_);
    });
  }

  // The walk of the host directory: the count it returned, or -1 when it
  // ended the program.
  int walk_host() {
    std::int16_t count = -1;
    exit_status_of([&] {
      const std::optional<dos::Directory> host = dos::open_directory("C:\\ACAD");
      ASSERT_TRUE(host);
      count = tag_startup_files_below(*host, "\\ACAD\\", make_startup_block(location_), &report_);
    });
    return count;
  }

  // Every regular file below the root and its bytes.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> all;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(root())) {
      if (entry.is_regular_file() && !entry.is_symlink()) {
        all[entry.path().string()] = file_bytes(entry.path().string());
      }
    }
    return all;
  }

  HostLocation location_{"C", "\\ACAD", "C:\\ACAD\\ACAD.EXE"};
};

}  // namespace setupkit
