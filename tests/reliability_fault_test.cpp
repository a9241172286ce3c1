// Fault injection, end to end on real scratch trees: failing writes and
// reads, full and read-only places, special and missing startup files,
// trees no DOS path can reach, huge directories and odd names.
//
// Every case runs twice: a calm run on a twin tree without the fault shows
// what a complete run leaves; the faulty run must then leave every entry
// either exactly as it was or exactly as the complete run leaves it, and
// its exit status and screen must say which. The one documented exception:
// a product file whose copy failed keeps the bytes written until then.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "reliability_support.h"
#include "support/small_file_system.h"

namespace {

using harness::InstallTree;
using harness::make_dirs;
using harness::read_file;
using harness::RunOptions;
using harness::write_file;
using reliability::Snapshot;
using harness::SmallFileSystem;
using harness::fill;

// The host files of the sample installation, written anew (into a mount
// that hides them).
void host_files(const std::string& host) {
  write_file(host + "/ACAD.EXE", "MZ sample host program\r\n");
  write_file(host + "/ACAD.OVL", "sample overlay\r\n");
  write_file(host + "/ACADL.OVL", "sample large overlay\r\n");
  write_file(host + "/ACAD.PGP", "CATALOG,DIR /W,0,*Files: ,0\r\n");
  make_dirs(host + "/SUPPORT");
}

struct Fault {
  const char* name = nullptr;
  // Builds the tree, for the faulty run and for its calm twin alike.
  std::function<void(InstallTree&)> build = {};
  // Injects the fault into the tree of the faulty run only; may set a
  // reason to skip. The mount guard lives until the case's end.
  std::function<void(InstallTree&, SmallFileSystem&, std::string* skip)> fault = {};
  // Changes how the faulty run starts; may set a reason to skip.
  std::function<void(InstallTree&, RunOptions*, std::string* skip)> start = {};
  int status = 0;                 // expected exit status
  const char* message = nullptr;  // expected on the screen
  // Further checks of the faulty tree after its run.
  std::function<void(const InstallTree&, const Snapshot& before, const Snapshot& after)> check = {};
  std::string dir = "\\ACAD";  // the directory answer
};

// Starts the installer through sh under a file-size limit of `blocks`
// blocks of 512 bytes, the file-size signal ignored when `ignore_xfsz`.
std::function<void(InstallTree&, RunOptions*, std::string*)> with_file_size_limit(
    int blocks, bool ignore_xfsz) {
  return [=](InstallTree&, RunOptions* options, std::string*) {
    const std::string script = std::string(ignore_xfsz ? "trap '' XFSZ; " : "") +
                               "ulimit -f " + std::to_string(blocks) + " && exec \"$0\"";
    options->args = {"-c", script, options->program};
    options->program = "/bin/sh";
  };
}

std::function<void(InstallTree&, RunOptions*, std::string*)> with_read_failure(
    const std::string& file, long after) {
  return [=](InstallTree&, RunOptions* options, std::string*) {
    *options = reliability::with_faults(
        *options, {{"SETUPKIT_TEST_FAIL_READ", file},
                   {"SETUPKIT_TEST_FAIL_READ_AFTER", std::to_string(after)}});
  };
}

void as_nobody(InstallTree&, RunOptions* options, std::string* skip) {
  *skip = reliability::as_ordinary_user(options);
}

// Gives the tree to the ordinary user, then applies `then`.
std::function<void(InstallTree&, SmallFileSystem&, std::string*)> handed_over(
    std::function<void(InstallTree&)> then) {
  return [=](InstallTree& tree, SmallFileSystem&, std::string*) {
    reliability::hand_over(tree.scratch.path());
    then(tree);
  };
}

void expect_bytes(const Snapshot& s, const std::string& path, const std::string& bytes) {
  const reliability::Node* node = reliability::find(s, path);
  ASSERT_NE(node, nullptr) << path;
  EXPECT_EQ(node->kind, 'f') << path;
  EXPECT_EQ(node->data, bytes) << path;
}

// A copy of the add-on cut short leaves no part of it: the name holds what
// it held before (here nothing), and no new file is left behind.
void no_part_of_the_addon(const InstallTree&, const Snapshot&, const Snapshot& after) {
  EXPECT_EQ(reliability::find(after, "ACAD/KEYPILOT/KEYPILOT.EXE"), nullptr);
  for (const auto& [path, node] : after) {
    EXPECT_EQ(path.find("/.~setupkit."), std::string::npos) << path;
  }
}

std::string deep_path(int depth) {
  std::string rel = "ACAD";
  for (int d = 0; d < depth; ++d) rel += "/D";
  return rel;
}

const std::vector<std::string>& odd_names() {
  static const std::vector<std::string> names = {
      "\x80\x81\xfe\xff", "a b", "line\nbreak", " leading", "trailing ", "tab\there",
      "\xc3\xa9t\xc3\xa9", "*", "?", "back\\slash", "\x1b[2J", "%s%d%n"};
  return names;
}

std::vector<Fault> faults() {
  const std::string big_addon = reliability::random_bytes(1 << 20, 7);
  const auto big = [big_addon](InstallTree& tree) {
    write_file(tree.dist + "/KEYPILOT.EXE", big_addon);
  };
  const auto two_startup_files = [](InstallTree& tree) {
    write_file(tree.host + "/ACAD.LSP", "(princ)\r\n");
    write_file(tree.host + "/SUPPORT/ACAD.LSP", "(setq a 1)\r\n\x1a");
  };
  const auto product_present = [](InstallTree& tree) {
    write_file(tree.host + "/KEYPILOT/KEYPILOT.EXE", "an older add-on");
    write_file(tree.host + "/KEYPILOT/KEYPILOT.HLP", "older help");
  };
  const auto first_tagged_second_untouched = [](const InstallTree&, const Snapshot& before,
                                                const Snapshot& after) {
    expect_bytes(after, "ACAD/ACAD.LSP", reliability::tagged(before.at("ACAD/ACAD.LSP").data));
    expect_bytes(after, "ACAD/SUPPORT/ACAD.LSP", before.at("ACAD/SUPPORT/ACAD.LSP").data);
  };
  const auto still = [](const char* path, char kind) {
    return [=](const InstallTree&, const Snapshot&, const Snapshot& after) {
      const reliability::Node* node = reliability::find(after, path);
      ASSERT_NE(node, nullptr) << path;
      EXPECT_EQ(node->kind, kind) << path;
    };
  };

  std::vector<Fault> list;
  list.push_back({.name = "AddonWriteMeetsTheFileSizeLimit",
                  .build = big,
                  .start = with_file_size_limit(256, true),
                  .status = 1,
                  .message = messages::kFileError,
                  .check = no_part_of_the_addon});
  // With the limit's signal at its default, as a shell leaves it: a write
  // past the limit is a write error with code 5, not the end of the run.
  list.push_back({.name = "AddonWriteMeetsTheFileSizeLimitWithItsSignal",
                  .build = big,
                  .start = with_file_size_limit(256, false),
                  .status = 1,
                  .message = messages::kFileError});
  list.push_back({.name = "StartupBlockWriteMeetsTheFileSizeLimit",
                  .build = [](InstallTree& tree) {
                    write_file(tree.host + "/ACAD.LSP", "(princ)\r\n");
                    write_file(tree.host + "/SUPPORT/ACAD.LSP",
                               std::string(128 * 512 - 100, ';') + "\r\n");
                  },
                  .start = with_file_size_limit(128, true),
                  .status = 1,
                  .message = messages::kFileError,
                  .check = first_tagged_second_untouched});
  list.push_back({.name = "FullFileSystemDuringTheAddonCopy",
                  .build = big,
                  .fault = [](InstallTree& tree, SmallFileSystem& fs, std::string* skip) {
                    *skip = fs.mount(tree.host, "256k");
                    if (skip->empty()) host_files(tree.host);
                  },
                  .status = 1,
                  .message = messages::kFileError});
  // The host tree's own file system, but a tree from outside it bound in:
  // the walk stays in the host directory's mount.
  list.push_back({.name = "BindMountOfAnOutsideTreeInTheHostTree",
                  .fault = [](InstallTree& tree, SmallFileSystem& fs, std::string* skip) {
                    const std::string outside = tree.scratch.path() + "/OUTSIDE";
                    make_dirs(outside + "/SUB");
                    write_file(outside + "/ACAD.LSP", "(princ \"outside\")\r\n");
                    write_file(outside + "/SUB/ACAD.LSP", "(princ \"outside\")\r\n");
                    make_dirs(tree.host + "/SUPPORT/BOUND");
                    *skip = fs.bind(outside, tree.host + "/SUPPORT/BOUND");
                  },
                  .message = messages::kComplete,
                  .check = [](const InstallTree& tree, const Snapshot&, const Snapshot&) {
                    const std::string outside = tree.scratch.path() + "/OUTSIDE";
                    EXPECT_EQ(read_file(outside + "/ACAD.LSP"), "(princ \"outside\")\r\n");
                    EXPECT_EQ(read_file(outside + "/SUB/ACAD.LSP"), "(princ \"outside\")\r\n");
                  }});
  list.push_back({.name = "FullFileSystemDuringTheStartupBlock",
                  .build = [product_present](InstallTree& tree) {
                    product_present(tree);
                    write_file(tree.dist + "/KEYPILOT.EXE", "an older add-on");
                    write_file(tree.dist + "/KEYPILOT.HLP", "older help");
                    write_file(tree.host + "/ACAD.LSP", std::string(8192, ';'));
                  },
                  .fault = [product_present](InstallTree& tree, SmallFileSystem& fs, std::string* skip) {
                    *skip = fs.mount(tree.host, "256k");
                    if (!skip->empty()) return;
                    host_files(tree.host);
                    product_present(tree);
                    write_file(tree.host + "/ACAD.LSP", std::string(8192, ';'));
                    fill(tree.host);
                  },
                  .status = 1,
                  .message = messages::kFileError,
                  .check = [](const InstallTree&, const Snapshot& before, const Snapshot& after) {
                    expect_bytes(after, "ACAD/ACAD.LSP", before.at("ACAD/ACAD.LSP").data);
                  }});
  list.push_back({.name = "HostDirectoryNotWritable",
                  .fault = handed_over([](InstallTree& tree) { chmod(tree.host.c_str(), 0555); }),
                  .start = as_nobody,
                  .status = 1,
                  .message = messages::kFileError});
  list.push_back({.name = "ProductDirectoryAndFilesNotWritable",
                  .build = product_present,
                  .fault = handed_over([](InstallTree& tree) {
                    chmod((tree.host + "/KEYPILOT/KEYPILOT.EXE").c_str(), 0444);
                    chmod((tree.host + "/KEYPILOT/KEYPILOT.HLP").c_str(), 0444);
                    chmod((tree.host + "/KEYPILOT").c_str(), 0555);
                  }),
                  .start = as_nobody,
                  .status = 1,
                  .message = messages::kFileError});
  // Files are replaced in place: a directory that takes no new entries
  // does not stop a repeated installation.
  list.push_back({.name = "ProductDirectoryNotWritable",
                  .build = product_present,
                  .fault = handed_over([](InstallTree& tree) {
                    chmod((tree.host + "/KEYPILOT").c_str(), 0555);
                  }),
                  .start = as_nobody,
                  .status = 1,  // the new files are made in the product directory
                  .message = messages::kFileError});
  list.push_back({.name = "AddonSourceUnreadablePartWay",
                  .build = big,
                  .start = with_read_failure("/DIST/KEYPILOT.EXE", 300000),
                  .status = 1,
                  .message = messages::kFileError,
                  .check = no_part_of_the_addon});
  list.push_back({.name = "HelpSourceUnreadablePartWay",
                  .start = with_read_failure("/DIST/KEYPILOT.HLP", 5),
                  .status = 1,
                  .message = messages::kFileError});
  list.push_back({.name = "StartupFileUnreadablePartWay",
                  .build = [](InstallTree& tree) {
                    write_file(tree.host + "/ACAD.LSP", "(princ)\r\n");
                    write_file(tree.host + "/SUPPORT/ACAD.LSP", std::string(300000, ';'));
                  },
                  .start = with_read_failure("/ACAD/SUPPORT/ACAD.LSP", 100000),
                  .status = 1,
                  .message = messages::kFileError,
                  .check = first_tagged_second_untouched});
  list.push_back({.name = "ReadOnlyStartupFile",
                  .build = two_startup_files,
                  .fault = handed_over([](InstallTree& tree) {
                    chmod((tree.host + "/SUPPORT/ACAD.LSP").c_str(), 0444);
                  }),
                  .start = as_nobody,
                  .status = 1,
                  .message = messages::kFileError,
                  .check = first_tagged_second_untouched});
  list.push_back({.name = "StartupFileIsAFifo",
                  .fault = [](InstallTree& tree, SmallFileSystem&, std::string*) {
                    ASSERT_EQ(mkfifo((tree.host + "/ACAD.LSP").c_str(), 0644), 0);
                  },
                  .status = 1,
                  .message = messages::kFileError,
                  .check = still("ACAD/ACAD.LSP", 'p')});
  list.push_back({.name = "FifoStartupFileBelowTheHost",
                  .build = [](InstallTree& tree) { write_file(tree.host + "/ACAD.LSP", "(princ)"); },
                  .fault = [](InstallTree& tree, SmallFileSystem&, std::string*) {
                    ASSERT_EQ(mkfifo((tree.host + "/SUPPORT/ACAD.LSP").c_str(), 0644), 0);
                  },
                  .status = 0,
                  .message = messages::kComplete,
                  .check = still("ACAD/SUPPORT/ACAD.LSP", 'p')});
  list.push_back({.name = "StartupFileIsADevice",
                  .fault = [](InstallTree& tree, SmallFileSystem&, std::string* skip) {
                    const std::string path = tree.host + "/ACAD.LSP";
                    if (mknod(path.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                      *skip = std::string("cannot make a device: ") + std::strerror(errno);
                    }
                  },
                  .status = 1,
                  .message = messages::kFileError,
                  .check = still("ACAD/ACAD.LSP", 'c')});
  list.push_back({.name = "StartupFileIsALinkToADevice",
                  .fault = [](InstallTree& tree, SmallFileSystem&, std::string*) {
                    ASSERT_EQ(symlink("/dev/null", (tree.host + "/ACAD.LSP").c_str()), 0);
                  },
                  .status = 1,
                  .message = messages::kFileError,
                  .check = still("ACAD/ACAD.LSP", 'l')});
  list.push_back({.name = "StartupFileIsADanglingLink",
                  .fault = [](InstallTree& tree, SmallFileSystem&, std::string*) {
                    ASSERT_EQ(symlink("MISSING.LSP", (tree.host + "/ACAD.LSP").c_str()), 0);
                  },
                  .status = 1,
                  .message = messages::kFileError,
                  .check = [](const InstallTree& tree, const Snapshot&, const Snapshot&) {
                    EXPECT_FALSE(harness::exists(tree.host + "/MISSING.LSP"))
                        << "nothing is created through a link";
                  }});
  list.push_back({.name = "StartupFileIsALinkLoop",
                  .fault = [](InstallTree& tree, SmallFileSystem&, std::string*) {
                    ASSERT_EQ(symlink("ACAD.LSP", (tree.host + "/ACAD.LSP").c_str()), 0);
                  },
                  .status = 1,
                  .message = messages::kFileError});
  list.push_back({.name = "StartupFileIsALinkToAFileElsewhere",
                  .build = [](InstallTree& tree) {
                    write_file(tree.scratch / "ELSEWHERE/ACAD.LSP", "(princ)\r\n");
                  },
                  .fault = [](InstallTree& tree, SmallFileSystem&, std::string*) {
                    ASSERT_EQ(symlink("../ELSEWHERE/ACAD.LSP", (tree.host + "/ACAD.LSP").c_str()), 0);
                  },
                  .status = 1,
                  .message = messages::kFileError,
                  .check = [](const InstallTree&, const Snapshot& before, const Snapshot& after) {
                    expect_bytes(after, "ELSEWHERE/ACAD.LSP", before.at("ELSEWHERE/ACAD.LSP").data);
                  }});
  list.push_back({.name = "TreeDeeperThanAnyDosPath",
                  .build = [](InstallTree& tree) {
                    for (int depth = 0; depth <= 300; ++depth) {
                      write_file(tree.scratch / (deep_path(depth) + "/ACAD.LSP"), "(princ)");
                    }
                  },
                  .status = 0,
                  // The lines that name each startup file out of DOS's reach
                  // come after the completion screen, on the same terminal:
                  // the end of the last one ("... of at most 65 characters)").
                  .message = "characters)",
                  .check = [](const InstallTree&, const Snapshot& before, const Snapshot& after) {
                    // "\ACAD\" and "D\" for each level: 29 levels fit in a
                    // directory part of 65 characters, the 30th does not.
                    expect_bytes(after, deep_path(29) + "/ACAD.LSP", reliability::tagged("(princ)"));
                    expect_bytes(after, deep_path(30) + "/ACAD.LSP", "(princ)");
                    expect_bytes(after, deep_path(300) + "/ACAD.LSP",
                                 before.at(deep_path(300) + "/ACAD.LSP").data);
                  }});
  list.push_back({.name = "HostDirectoryOf100000Entries",
                  .build = [](InstallTree& tree) {
                    char name[32];
                    for (int i = 0; i < 100000; ++i) {
                      std::snprintf(name, sizeof name, "/F%06d", i);
                      const int fd = open((tree.host + name).c_str(), O_WRONLY | O_CREAT, 0644);
                      ASSERT_GE(fd, 0);
                      close(fd);
                    }
                    write_file(tree.host + "/SUPPORT/ACAD.LSP", "(princ)");
                  },
                  .status = 0,
                  .message = messages::kComplete,
                  .check = [](const InstallTree&, const Snapshot&, const Snapshot& after) {
                    expect_bytes(after, "ACAD/SUPPORT/ACAD.LSP", reliability::tagged("(princ)"));
                  }});
  list.push_back({.name = "NamesWithHighBytesBlanksAndNewlines",
                  .build = [](InstallTree& tree) {
                    for (const std::string& name : odd_names()) {
                      write_file(tree.host + "/" + name + "/ACAD.LSP", "(princ)");
                      write_file(tree.host + "/" + name + "/" + name, "data");
                    }
                  },
                  .status = 0,
                  .message = messages::kComplete,
                  .check = [](const InstallTree&, const Snapshot&, const Snapshot& after) {
                    for (const std::string& name : odd_names()) {
                      // A name with a backslash or a control byte is no DOS
                      // name: the walk does not visit it.
                      if (name.find('\\') != std::string::npos ||
                          std::any_of(name.begin(), name.end(),
                                      [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
                        expect_bytes(after, "ACAD/" + name + "/ACAD.LSP", "(princ)");
                        continue;
                      }
                      expect_bytes(after, "ACAD/" + name + "/ACAD.LSP", reliability::tagged("(princ)"));
                    }
                  }});
  // A host directory so named is no DOS name (the host verification
  // refuses it); below the host, DOS reaches such a folder by its short
  // name, and the walk tags what it holds.
  list.push_back({.name = "FolderNamedWithBlanksAndHighBytes",
                  .build = [](InstallTree& tree) {
                    write_file(tree.host + "/MY ACAD \xc3\xa9/ACAD.LSP", "(princ)");
                  },
                  .status = 0,
                  .message = messages::kComplete,
                  .check = [](const InstallTree&, const Snapshot&, const Snapshot& after) {
                    expect_bytes(after, "ACAD/MY ACAD \xc3\xa9/ACAD.LSP",
                                 "(princ)" + reliability::startup_block());
                  }});
  list.push_back({.name = "HostDirectoryWithoutRights",
                  .fault = handed_over([](InstallTree& tree) { chmod(tree.host.c_str(), 0); }),
                  .start = as_nobody,
                  .status = 1,
                  .message = messages::kHostNotFound});
  return list;
}

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

class ReliabilityFault : public ::testing::TestWithParam<Fault> {};

// A whole run: its exit status, the screen it left in `screen`.
int run_install(const RunOptions& options, const std::string& dir, std::string* screen) {
  harness::PtyRun run(options);
  const int status = reliability::install(run, dir, 120000);
  *screen = reliability::screen_text(run);
  return status;
}

TEST_P(ReliabilityFault, LeavesEveryFileAsBeforeOrAsACompleteRun) {
  const Fault& f = GetParam();
  InstallTree twin;
  if (f.build) f.build(twin);
  const Snapshot twin_before = reliability::snapshot(twin.scratch.path());
  std::string screen;
  ASSERT_EQ(run_install(twin.options(), f.dir, &screen), 0) << "calm run\n" << screen;
  const Snapshot complete = reliability::snapshot(twin.scratch.path());

  InstallTree tree;
  SmallFileSystem mount;
  std::string skip;
  if (f.build) f.build(tree);
  if (f.fault) f.fault(tree, mount, &skip);
  if (::testing::Test::HasFatalFailure()) return;
  RunOptions options = tree.options();
  if (skip.empty() && f.start) f.start(tree, &options, &skip);
  if (!skip.empty()) GTEST_SKIP() << skip;

  const Snapshot before = reliability::snapshot(tree.scratch.path());
  const int status = run_install(options, f.dir, &screen);
  const Snapshot after = reliability::snapshot(tree.scratch.path());

  EXPECT_EQ(status, f.status) << screen;
  // A message may run over the end of a row.
  std::string rows_joined = screen;
  std::erase(rows_joined, '\n');
  EXPECT_NE(rows_joined.find(f.message), std::string::npos)
      << "expected \"" << f.message << "\" on the screen:\n" << screen;

  std::map<std::string, int> paths;
  for (const Snapshot* s : {&before, &after, &complete}) {
    for (const auto& [path, node] : *s) paths[path] = 1;
  }
  for (const auto& [path, ignored] : paths) {
    const reliability::Node* now = reliability::find(after, path);
    const reliability::Node* was = reliability::find(before, path);
    const reliability::Node* calm = reliability::find(complete, path);
    const auto same = [](const reliability::Node* a, const reliability::Node* b) {
      return a == b || (a && b && *a == *b);
    };
    if (status == 0) {
      // A complete run: as the calm run left it, or an entry that the
      // fault made (unlike the twin's) as it was.
      const bool faulty_entry = !same(was, reliability::find(twin_before, path));
      EXPECT_TRUE(same(now, calm) || (faulty_entry && same(now, was)))
          << path << ": " << reliability::describe(now) << ", complete run "
          << reliability::describe(calm) << ", before " << reliability::describe(was);
      continue;
    }
    // The record of the startup files' changes notes each change before
    // it is made: a run that stops part way leaves the notes of the files
    // it reached, the complete run's first lines.
    const bool record_so_far = path.ends_with("/STARTUP.LST") && now && calm && !was &&
                               now->mode == calm->mode && calm->data.starts_with(now->data);
    EXPECT_TRUE(same(now, was) || same(now, calm) || record_so_far)
        << path << ": " << reliability::describe(now) << ", before "
        << reliability::describe(was) << ", complete run " << reliability::describe(calm);
  }
  if (f.check) f.check(tree, before, after);
  std::printf("[reliability] faulty_run=%s status=%d\n", f.name, status);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReliabilityFault, ::testing::ValuesIn(faults()),
                         [](const ::testing::TestParamInfo<Fault>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
