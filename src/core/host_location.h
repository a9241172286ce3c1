// What a run of the installer shares between its steps: where the host
// lives, the rooms of DOS path parts, whether the product directory was
// there before the run, and the host directory held by its descriptor.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/files/directory.h"

namespace setupkit {

// The rooms of DOS path parts, terminator not counted.
constexpr std::size_t kDriveRoom = 2;
constexpr std::size_t kDirRoom = 65;
constexpr std::size_t kPathRoom = 79;

// Where the host program lives, as the user gave it. Filled by the host
// path dialog (drive, dir, then host_path) and read-only after it.
struct HostLocation {  // DOS: host_location
  std::string drive;      // as typed, at most kDriveRoom characters
  std::string dir;        // begins with a backslash, at most kDirRoom
  std::string host_path;  // the host program's full path, at most kPathRoom
};

// True when the product directory existed when the host was verified: the
// add-on was installed before, so the terms are not shown again.
extern bool g_product_dir_present;  // DOS: dir_present

// The host directory, held by its descriptor from the verification on:
// every later step reaches the host tree relative to it.
extern dos::Directory g_host_directory;

// The host directory of `location`, opened from its drive's root, never
// through a link; nullopt when it cannot be had so.
std::optional<dos::Directory> open_host_directory(const HostLocation& location);
// Opens the verified host directory into g_host_directory; code 5 when it
// cannot be had so.
void hold_host_directory(const HostLocation& location);

}  // namespace setupkit
