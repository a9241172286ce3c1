// The fixture of the tests of a host tree that someone else changes while
// the installer works in it (tests/shared_tree_test.cpp,
// tests/shared_tree_lock_test.cpp).
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_location.h"
#include "hook/tagging.h"
#include "host/host_hold.h"
#include "host/verify.h"
#include "install/product.h"
#include "platform/console/console.h"
#include "platform/files/lock_wait.h"
#include "platform/system/failure.h"
#include "reliability_support.h"
#include "screen/screen.h"
#include "support/expected_block.h"
#include "support/faulty_os.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

class SharedTree : public ScratchTree {
 protected:
  void SetUp() override {
    ScratchTree::SetUp();
    for (const char* file : {"ACAD.EXE", "ACAD.OVL", "ACADL.OVL", "ACAD.PGP"}) {
      put_file(path(std::string("ACAD/") + file), "host");
    }
    put_dir(path("ACAD/SUPPORT"));
    put_file(path("DIST/KEYPILOT.HLP"), "help");
    put_file(path("DIST/SETUPKIT.EXE"), "installer");
    put_file(path("DIST/KEYPILOT.EXE"), "add-on");
    put_file(path("OUTSIDE/ACAD.LSP"), "(outside)");
    put_file(path("OUTSIDE/VICTIM"), "victim");
    put_dir(path("OUTSIDE/KEYPILOT"));
    os_.cwd = std::filesystem::canonical(root()).string() + "/DIST";
    dos::set_os(&os_);
  }

  // The installation steps of a run, from the verification to the
  // tagging; `before_lock` runs between the verification and the start of
  // the installation phase (the terms page's wait). The exit status, or
  // -1 when the run completed.
  int install(const std::function<void()>& before_lock = {}) {
    return exit_status_of([&] {
      host_ = verify_host_installation(location_);
      if (before_lock) before_lock();
      lock_host_directory(location_, host_.directory);
      RunReport report;
      install_product_files(host_.directory, &report);
      tag_startup_files(location_, host_.directory, &report);
    });
  }

  // The table-driven cases change the tree through these.
 public:
  using ScratchTree::path;

  // Runs `change` at the `nth` call named `call` (and `name`, when given).
  void at_call(std::string_view call, std::string_view name,
               std::function<void()> change, int nth = 1) {
    os_.on_call = [=, count = 0](std::string_view c,
                                 std::string_view n) mutable {
      if (c == call && (name.empty() || n == name) && ++count == nth) change();
    };
  }

  reliability::Snapshot outside() const { return reliability::snapshot(path("OUTSIDE")); }

  void link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::symlink(target.c_str(), path(at).c_str()), 0) << at;
  }
  void hard_link(const std::string& target, const std::string& at) {
    ASSERT_EQ(::link(path(target).c_str(), path(at).c_str()), 0) << at;
  }
  void move(const std::string& from, const std::string& to) {
    std::filesystem::rename(path(from), path(to));
  }

  FaultyOs os_;

 protected:
  HostLocation location_{"C", "\\ACAD", "C:\\ACAD\\ACAD.EXE"};
  HeldHost host_;  // what the verification of install() held
};

}  // namespace setupkit
