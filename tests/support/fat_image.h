// FAT disk images for the tests, made with dosfstools and read and written
// with mtools, so that the tests hold no FAT code of their own: a 1.44 MB
// floppy (FAT12, no partition table), a hard disk with a partition table
// and one FAT16 partition (the table written by the test: it is not FAT),
// and a FAT32 volume. Every mtools call gets the tests' own settings (an
// empty configuration file, a home without one, fixed MTOOLS_* flags,
// LC_ALL=C), so no configuration of the machine changes what it does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "harness/pty_run.h"
#include "support/dosbox.h"

namespace fat_image {

// Why images cannot be made or read here (a tool missing); empty when
// mkfs.fat, fsck.fat and the mtools commands are all there.
std::string tools_missing();
// Skips the test when a tool is missing, or fails it in CI (as the DOSBox
// checks do).
#define REQUIRE_FAT_TOOLS()                                                         \
  do {                                                                              \
    const std::string fat_missing = fat_image::tools_missing();                     \
    if (!fat_missing.empty()) {                                                     \
      if (dosbox::in_ci()) FAIL() << fat_missing << " (CI is set)";              \
      GTEST_SKIP() << fat_missing;                                                  \
    }                                                                               \
  } while (false)

enum class Kind {
  kFloppy,    // 1,474,560 bytes, FAT12 from sector 0
  kHardDisk,  // 65 cylinders of 16 heads and 63 sectors (as DOSBox sizes it
              // itself), one FAT16 partition (type 0x06) from sector 2048
  kFat32,     // 40 MiB, FAT32 from sector 0, sparse
};
const char* kind_name(Kind kind);

struct Image {
  std::string path;
  Kind kind = Kind::kFloppy;
  std::uint64_t offset = 0;  // bytes before the FAT volume
  // What mtools's -i takes: the path, with @@offset for a partition.
  std::string mtools_target() const;
};

// How DOSBox mounts the image at `letter`: a floppy with -t floppy, the
// hard disk with -t hdd; none for FAT32, which DOSBox 0.74 does not mount.
std::optional<dosbox::ImageMount> dosbox_mount(const Image& image, char letter);

// Makes a new, empty image of `kind` at `path` (no file there yet).
// Throws std::runtime_error when a tool fails.
Image make_image(const std::string& path, Kind kind);

// Runs an mtools command (mcopy, mdir, ...) on the image with the tests'
// settings: `args` follow "-i TARGET"; standard input is empty.
harness::PipedResult mtools(const Image& image, const std::string& command,
                            const std::vector<std::string>& args);

// These throw std::runtime_error with what mtools said when it fails.
// Copies a host file or folder (with all it holds) to `dos_path`
// ("::/ACAD"), overwriting what is there. Names that are not upper-case
// 8.3 names get long-name entries, as mcopy makes them.
void copy_in(const Image& image, const std::string& host_path, const std::string& dos_path);
// Writes a file with `bytes` at `dos_path`; its directories must exist.
void put_file(const Image& image, const std::string& dos_path, std::string_view bytes);
// Makes a directory (its parent must exist).
void make_dir(const Image& image, const std::string& dos_path);
// Changes FAT attributes: "+h", "-a", "+r +s", ... as mattrib takes them.
void set_attributes(const Image& image, const std::string& dos_path, const std::string& changes);

// A file's bytes, or whether it exists, by its DOS path (short or long
// names, "::/" first).
std::string file_bytes(const Image& image, const std::string& dos_path);
bool exists(const Image& image, const std::string& dos_path);

// One entry of the volume as mtools shows it.
struct Entry {
  std::string short_path;  // as FAT stores it: "::/ACAD/SUPPORT/LONGNA~1"
  std::string name;        // as mdir shows it: the long name when there is one
  bool directory = false;
  std::string attributes;  // the letters of the FAT attributes set, from "ASHR"
  std::string bytes;       // a file's bytes
  bool operator==(const Entry&) const = default;
};
// Every entry below the root, in the order mdir lists them (each
// directory's entries in FAT order, then its subdirectories').
using Listing = std::vector<Entry>;
Listing list(const Image& image);
// The entries that differ, one a line, for a failure message; empty when
// the listings are the same, order included.
std::string differences(const Listing& before, const Listing& after);

// fsck.fat -n on the FAT volume (a partition is read from a copy of its
// bytes): whether it found nothing to mend, and what it said.
struct Check {
  bool clean = false;
  std::string report;
};
Check check(const Image& image);

// The SHA-256 of a file, in hex.
std::string sha256(const std::string& path);

}  // namespace fat_image
