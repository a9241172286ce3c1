// What a tree holds, time stamps included, taken without changing any of
// it: for the runs that must leave a tree exactly as they found it.
#pragma once

#include <map>
#include <string>

namespace harness {

// One entry: its inode, type and mode, owner, size, link count, access,
// modification and change times (nanoseconds), and a file's bytes. A
// symbolic link's target is not read and its access time not compared:
// resolving a path through it moves that time, as reading it does; a new
// target is a new link, with an inode of its own.
struct EntryState {
  std::string stat;
  std::string data;
  bool operator==(const EntryState&) const = default;
};
// Every entry below `root` (the root itself as ""), by relative path.
using TreeSnapshot = std::map<std::string, EntryState>;

// Reads files and directories with O_NOATIME, so that taking a snapshot
// moves no access time (the tests own their trees, or run as root).
TreeSnapshot snapshot_tree(const std::string& root);

// The entries that differ between two snapshots, one a line, for a
// failure message; empty when they are the same.
std::string tree_differences(const TreeSnapshot& before, const TreeSnapshot& after);

}  // namespace harness
