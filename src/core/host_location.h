// What a run of the installer shares between its steps: where the host
// lives, the rooms of DOS path parts, and the host directory as the
// verification holds it.
#pragma once

#include <cstddef>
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

// The verified host: its directory held by its descriptor (every later
// step reaches the host tree relative to it), and whether the product
// directory was there at the verification (the add-on was installed
// before, so the terms are not shown again). The sequence hands it to each
// step.
struct HeldHost {
  dos::Directory directory;
  bool product_dir_present = false;  // DOS: dir_present
};

}  // namespace setupkit
