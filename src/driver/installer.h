// What a run of the installer shares between its steps.
#pragma once

#include <cstdint>
#include <string>

#include "platform/directory.h"

// The rooms of DOS path parts, terminator not counted.
constexpr std::size_t kDriveRoom = 2;
constexpr std::size_t kDirRoom = 65;
constexpr std::size_t kPathRoom = 79;

// Where the host program lives, as the user gave it. Filled by the host
// path dialog (drive, dir, then host_path) and read-only after it.
struct host_location {
  std::string drive;      // as typed, at most kDriveRoom characters
  std::string dir;        // begins with a backslash, at most kDirRoom
  std::string host_path;  // the host program's full path, at most kPathRoom
};

// 1 when the product directory existed when the host was verified.
extern std::int16_t dir_present;

// The host directory, held by its descriptor from the verification on:
// every later step reaches the host tree relative to it.
extern dos::Directory g_host_directory;

// The whole run, steps 1 to 18; ends through me on any failure.
void installer_main();
