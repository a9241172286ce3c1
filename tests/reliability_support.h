// What the reliability tests share: snapshots of scratch trees, whole runs
// through the pty harness, the startup block, the fault-injection preload
// and the knobs that the soak script turns.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "harness/pty_run.h"
#include "harness/scratch.h"
#include "support/expected_block.h"
#include "support/messages.h"

namespace reliability {

// `n` bytes of every value, the same for the same seed.
inline std::string random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// An integer knob from the environment (the soak script raises counts).
inline long knob(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

// The seed of a test's random moments: SETUPKIT_RELIABILITY_SEED, or a new
// one; either way named in the failure messages through a trace.
inline unsigned seed() {
  const long fixed = knob("SETUPKIT_RELIABILITY_SEED", 0);
  return fixed != 0 ? static_cast<unsigned>(fixed) : std::random_device{}();
}

// One entry of a tree as a test sees it, links not followed.
struct Node {
  char kind;       // f file, d directory, l link, p FIFO, c/b device, s socket
  unsigned mode;   // permission bits
  std::string data;  // a file's bytes, a link's target
  bool operator==(const Node&) const = default;
};
using Snapshot = std::map<std::string, Node>;

// The names in directory `path`, "." and ".." left out; none when it
// cannot be read.
inline std::vector<std::string> entry_names(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  return names;
}

inline void snapshot_into(const std::string& root, const std::string& rel,
                          Snapshot* out) {
  const std::string path = rel.empty() ? root : root + "/" + rel;
  for (const std::string& name : entry_names(path)) {
    const std::string child_rel = rel.empty() ? name : rel + "/" + name;
    const std::string child = root + "/" + child_rel;
    struct stat st;
    if (lstat(child.c_str(), &st) != 0) continue;
    Node node{'?', static_cast<unsigned>(st.st_mode & 07777), {}};
    if (S_ISREG(st.st_mode)) {
      node.kind = 'f';
      if (st.st_size > 0) node.data = harness::read_file(child);
    } else if (S_ISDIR(st.st_mode)) {
      node.kind = 'd';
    } else if (S_ISLNK(st.st_mode)) {
      node.kind = 'l';
      char target[4096];
      const ssize_t n = readlink(child.c_str(), target, sizeof target);
      if (n > 0) node.data.assign(target, static_cast<std::size_t>(n));
    } else if (S_ISFIFO(st.st_mode)) {
      node.kind = 'p';
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
      node.kind = S_ISCHR(st.st_mode) ? 'c' : 'b';
      node.data = std::to_string(st.st_rdev);
    } else if (S_ISSOCK(st.st_mode)) {
      node.kind = 's';
    }
    (*out)[child_rel] = node;
    if (node.kind == 'd') snapshot_into(root, child_rel, out);
  }
}

// Every entry below `root`, by path relative to it.
inline Snapshot snapshot(const std::string& root) {
  Snapshot out;
  snapshot_into(root, "", &out);
  return out;
}

inline std::string describe(const Node* node) {
  if (node == nullptr) return "absent";
  std::string text = std::string(1, node->kind) + " mode " + std::to_string(node->mode);
  if (node->kind == 'f') text += ", " + std::to_string(node->data.size()) + " bytes";
  if (node->kind == 'l') text += " -> " + node->data;
  return text;
}

inline const Node* find(const Snapshot& s, const std::string& path) {
  const auto it = s.find(path);
  return it == s.end() ? nullptr : &it->second;
}

// The paths where `a` and `b` differ, with both sides; empty when equal.
inline std::string differences(const Snapshot& a, const Snapshot& b,
                               std::size_t most = 12) {
  std::string out;
  std::size_t shown = 0;
  std::map<std::string, int> paths;
  for (const auto& [path, node] : a) paths[path] |= 1;
  for (const auto& [path, node] : b) paths[path] |= 2;
  for (const auto& [path, sides] : paths) {
    const Node* x = find(a, path);
    const Node* y = find(b, path);
    if (x && y && *x == *y) continue;
    if (shown++ < most) out += "  " + path + ": " + describe(x) + " / " + describe(y) + "\n";
  }
  if (shown > most) out += "  ... " + std::to_string(shown - most) + " more\n";
  return out;
}

// The startup block for host directory \ACAD on drive C, or around
// another literal add-on path.
inline std::string startup_block(const std::string& literal_addon =
                                     "C:\\\\ACAD\\\\KEYPILOT\\\\KEYPILOT.EXE") {
  return startup_block_bytes(literal_addon);
}

// `before` as the tagging leaves it: the block behind its last byte, in
// place of a single final DOS end-of-file mark, or in front of the first
// mark, where DOS stops reading.
inline std::string tagged(std::string before) {
  const std::size_t mark = before.find('\x1a');
  if (mark == std::string::npos) return before + startup_block();
  if (mark + 1 == before.size()) before.pop_back();
  return before.insert(mark, startup_block());
}

// Options that load the fault-injection preload with `settings`.
inline harness::RunOptions with_faults(harness::RunOptions options,
                                       const std::map<std::string, std::string>& settings) {
  options.env["LD_PRELOAD"] = SETUPKIT_READ_FAULTS;
  // A sanitized installer accepts a preload ahead of its runtime.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.env["ASAN_OPTIONS"] =
      std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
  for (const auto& [name, value] : settings) options.env[name] = value;
  return options;
}

// The whole screen, for failure messages and searches.
inline std::string screen_text(const harness::PtyRun& run) {
  return run.rows_text(1, run.screen_rows());
}

inline bool on_screen(const harness::PtyRun& run, const std::string& text) {
  return screen_text(run).find(text) != std::string::npos;
}

// Answers the drive, directory and confirmation prompts; false (with a
// failure) when a prompt did not come.
inline bool answer_dialog(harness::PtyRun& run, const std::string& drive = "C",
                          const std::string& dir = "\\ACAD",
                          const std::string& confirm = "y") {
  const char* prompts[] = {"Example==> C:", "Example==> \\ACAD", "[y/n]"};
  const std::string answers[] = {drive, dir, confirm};
  for (int i = 0; i < 3; ++i) {
    if (!run.wait_for_text(prompts[i], 10000)) {
      ADD_FAILURE() << "no prompt " << prompts[i] << "\n" << run.screen_dump();
      return false;
    }
    run.wait_quiet(30);
    run.type_line(answers[i]);
  }
  return true;
}

// A whole run with `dir` as the directory answer: the dialog, Enter at the
// terms page when it comes, then the exit status (-1 when the run hung and
// was killed).
inline int install(harness::PtyRun& run, const std::string& dir = "\\ACAD",
                   int timeout_ms = 60000) {
  if (!answer_dialog(run, "C", dir)) return -1;
  // Either the terms page comes or the run goes on by itself.
  if (run.wait_for([](const harness::PtyRun& r) {
        return on_screen(r, messages::kTermsPromptStart) || r.exited() ||
               r.raw_output().find("Copying") != std::string::npos;
      }, timeout_ms) &&
      on_screen(run, messages::kTermsPromptStart) && !run.exited()) {
    run.wait_quiet(30);
    run.type_line("");
  }
  return run.wait_exit(timeout_ms);
}

// A calm whole run of `options`: its exit status.
inline int install_calmly(const harness::RunOptions& options) {
  harness::PtyRun run(options);
  const int status = install(run);
  EXPECT_EQ(status, 0) << screen_text(run);
  return status;
}

// A copy of the installer that every user can run, wherever the build
// lies (a build below /root is out of nobody's reach).
inline const std::string& program_for_everyone() {
  static const harness::ScratchDir dir;
  static const std::string program = [] {
    const std::string copy = dir / "setupkit";
    harness::write_file(copy, harness::read_file(SETUPKIT_BINARY));
    chmod(copy.c_str(), 0755);
    chmod(dir.path().c_str(), 0755);
    return copy;
  }();
  return program;
}

// Running as an ordinary user, so that permissions hold for a test run as
// root: the options then start the installer through setpriv as nobody.
// Empty reason when it can be done; the options are unchanged when the
// tests already run as an ordinary user.
inline std::string as_ordinary_user(harness::RunOptions* options) {
  if (geteuid() != 0) return "";
  if (access("/usr/bin/setpriv", X_OK) != 0) return "running as root without setpriv";
  const std::string& program = program_for_everyone();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534",
          "--clear-groups", program.c_str(), "--version", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the user nobody cannot run " + program;
  }
  options->args.insert(options->args.begin(),
                       {"--reuid=65534", "--regid=65534", "--clear-groups", program});
  options->program = "/usr/bin/setpriv";
  return "";
}

// Gives the tree below `root` to the user that as_ordinary_user runs as
// (nothing to do when the tests run as an ordinary user), and lets others
// into the scratch root.
inline void hand_over(const std::string& root) {
  chmod(root.c_str(), 0755);
  if (geteuid() != 0) return;
  const std::function<void(const std::string&)> chown_tree = [&](const std::string& path) {
    lchown(path.c_str(), 65534, 65534);
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    for (const std::string& name : entry_names(path)) chown_tree(path + "/" + name);
  };
  chown_tree(root);
}

}  // namespace reliability
