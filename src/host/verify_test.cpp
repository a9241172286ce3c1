/*
 * Runs the host verification against real directory trees and checks its exit status, the message
 * on row 3 and whether the product directory was found. One test damages or alters a complete host
 * tree in one way per case, rebuilding it each time; the other keeps a single tree and varies the
 * drive and directory that should lead to it. Both go through the fixture's verify, which starts
 * each run with a fresh screen and a cleared result.
 */
#include "host/verify.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/console/console.h"
#include "platform/files/drives.h"
#include "support/messages.h"
#include "support/scratch_tree.h"

namespace setupkit {

namespace {

namespace fs = std::filesystem;

class VerifyTest : public ScratchTree {
 protected:
  // A complete host installation at C:\ACAD.
  void put_host_tree() {
    // Clears what the case before left, such as a link, a FIFO or a product directory, which would
    // otherwise leak into the next one.
    fs::remove_all(acad());
    for (const char* file : {"ACAD.EXE", "ACAD.OVL", "ACADL.OVL", "ACAD.PGP"}) {
      put_file(acad() + "/" + file, "host");
    }
    put_dir(acad() + "/SUPPORT");
  }

  std::string acad() const { return path("ACAD"); }

  // verify_host_installation on a fresh screen: the exit status, or -1;
  // what it found of the product directory in product_dir_present.
  int verify(const HostLocation& location) {
    dos::set_console(nullptr);
    // A fatal exit skips the assignment below, so without this reset a true from an earlier case
    // would pass for this one's result.
    product_dir_present = false;
    return exit_status_of(
        [&] { product_dir_present = verify_host_installation(location).product_dir_present; });
  }

  bool product_dir_present = false;
};

// One alteration of the complete tree and what must come of it; product_dir_present is 0 or 1 and
// is compared with the fixture's bool.
struct Case {
  const char* what;
  std::function<void(const std::string& acad)> change;
  int status;           // -1: verify_host_installation returns
  const char* message;  // row 3 after a fatal exit
  int product_dir_present;
};

// Takes files and whole directories alike, removes a link rather than its target, and accepts a
// path that is not there.
void remove_entry(const std::string& path) { fs::remove_all(path); }

// A change that removes the entries `names` of the host directory.
std::function<void(const std::string&)> without(std::vector<std::string> names) {
  // The names are captured by copy because the returned function runs after this parameter is
  // gone.
  return [names](const std::string& acad) {
    for (const std::string& name : names) remove_entry(acad + "/" + name);
  };
}

// The case without ACADL.OVL and SUPPORT fixes the order: both are missing, and the overlay's
// message must win because its entry comes first in the table.
TEST_F(VerifyTest, EachHostTestInItsOrder) {
  const HostLocation location{"C:", "\\ACAD", "C:\\ACAD\\ACAD.EXE"};
  const std::vector<Case> cases = {
      {"complete", [](const std::string&) {}, -1, "", 0},
      {"no ACAD.EXE", without({"ACAD.EXE"}), 1, messages::kHostNotFound, 0},
      {"no ACAD.OVL", without({"ACAD.OVL"}), 1, messages::kHostNotFound, 0},
      {"no ACADL.OVL", without({"ACADL.OVL"}), 1, messages::kHostNotFound, 0},
      {"no ACADL.OVL nor SUPPORT", without({"ACADL.OVL", "SUPPORT"}), 1,
       messages::kHostNotFound, 0},
      {"no SUPPORT", without({"SUPPORT"}), 1, messages::kFileError, 0},
      {"no ACAD.PGP", without({"ACAD.PGP"}), 1, messages::kFileError, 0},
      {"no host directory", [](const std::string& d) { remove_entry(d); }, 1,
       messages::kHostNotFound, 0},
      {"ACAD.EXE a directory",
       [](const std::string& d) {
         remove_entry(d + "/ACAD.EXE");
         put_dir(d + "/ACAD.EXE");
       },
       1, messages::kHostNotFound, 0},
      {"ACAD.EXE a FIFO",
       [](const std::string& d) {
         remove_entry(d + "/ACAD.EXE");
         // The name exists but is no regular file. A failed assertion here leaves only the lambda,
         // so the loop still goes on to verify.
         ASSERT_EQ(mkfifo((d + "/ACAD.EXE").c_str(), 0600), 0);
       },
       1, messages::kHostNotFound, 0},
      {"ACAD.EXE a dangling link",
       [](const std::string& d) {
         remove_entry(d + "/ACAD.EXE");
         // GONE.EXE is never created, so the name appears in the listing but leads to nothing.
         fs::create_symlink(d + "/GONE.EXE", d + "/ACAD.EXE");
       },
       1, messages::kHostNotFound, 0},
      {"ACAD.EXE a link to a file",
       [](const std::string& d) {
         // A host file may be a link as long as it reaches a regular file; only the way to the
         // host directory must be free of links.
         fs::rename(d + "/ACAD.EXE", d + "/REAL.EXE");
         fs::create_symlink(d + "/REAL.EXE", d + "/ACAD.EXE");
       },
       -1, "", 0},
      {"SUPPORT a plain file",
       [](const std::string& d) {
         remove_entry(d + "/SUPPORT");
         // An entry marked as a directory in the table is also satisfied by a plain file, even an
         // empty one.
         put_file(d + "/SUPPORT", "");
       },
       -1, "", 0},
      {"product directory there",
       [](const std::string& d) { put_dir(d + "/KEYPILOT"); }, -1, "", 1},
      {"a plain file of the product directory's name",
       [](const std::string& d) { put_file(d + "/KEYPILOT", ""); }, -1, "", 1},
      {"names in lower case",
       [](const std::string& d) {
         harness::lower_case_host_names(d);
         put_dir(d + "/keypilot");
       },
       -1, "", 1},
  };
  for (const Case& c : cases) {
    put_host_tree();
    c.change(acad());
    EXPECT_EQ(verify(location), c.status) << c.what;
    if (c.status != -1) {
      // Row 3 is compared only after a fatal exit, since a run that returns has no message to
      // check.
      EXPECT_EQ(row(3), c.message) << c.what;
    }
    EXPECT_EQ(product_dir_present, c.product_dir_present) << c.what;
  }
}

// The locations leave host_path empty, as verification works from the drive and directory alone.
// The root of C: fails because the host files lie one level down, in ACAD.
TEST_F(VerifyTest, WhereTheRecordPoints) {
  struct Where {
    HostLocation location;
    int status;
    int product_dir_present;
  };
  // One tree serves all the cases, since they differ only in the location they ask for.
  put_host_tree();
  put_dir(acad() + "/KEYPILOT");
  put_dir(path("OTHER"));
  // Q: has no folder at all, while D: has an existing one without ACAD in it; both must end with
  // the same message.
  dos::drives().set('Q', std::nullopt);
  dos::drives().set('D', path("OTHER"));
  const std::vector<Where> cases = {
      {{"C:", "\\ACAD", ""}, -1, 1},
      {{"C:", "\\ACAD\\", ""}, -1, 1},
      {{"C", "\\acad", ""}, -1, 1},
      {{"c:", "\\ACAD", ""}, -1, 1},
      {{"Q:", "\\ACAD", ""}, 1, 0},      // no such drive
      {{"D:", "\\ACAD", ""}, 1, 0},      // a drive without the host
      {{"1", "\\ACAD", ""}, 1, 0},       // not a drive letter
      {{"C:", "\\C:\\ACAD", ""}, 1, 0},  // a drive typed as the directory
      {{"C:", "\\", ""}, 1, 0},
  };
  for (const Where& c : cases) {
    const std::string what = c.location.drive + " " + c.location.dir;
    EXPECT_EQ(verify(c.location), c.status) << what;
    if (c.status != -1) {
      EXPECT_EQ(row(3), messages::kHostNotFound) << what;
    }
    EXPECT_EQ(product_dir_present, c.product_dir_present) << what;
  }
}

}  // namespace

}  // namespace setupkit
