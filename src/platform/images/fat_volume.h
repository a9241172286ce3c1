// Where the FAT volume of a raw disk image begins.
//
// A floppy or an unpartitioned image is one FAT volume from its first
// byte. A hard-disk image with a partition table is used as DOSBox uses
// it: the first entry of the table whose size is not zero, which must be a
// FAT partition (DOSBox looks no further). Image formats other than raw
// ones, and other file systems, are told by name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

struct FatVolume {
  std::uint64_t offset = 0;  // in bytes
  int partition = -1;        // the table's slot (0 to 3), -1 without a table
  std::uint32_t cluster_bytes = 0;
};

// True when `sector` (512 bytes or more) is a FAT boot sector: a jump,
// then a BIOS parameter block of sane values.
bool is_fat_boot_sector(std::string_view sector);

// The FAT volume of the image open as `fd`; nullopt, with the reason in
// *why ("its first partition is of type 0x83, not FAT", "a qcow2 image:
// convert it to a raw image with the emulator's tools"), when there is none.
std::optional<FatVolume> find_fat_volume(int fd, std::string* why);

}  // namespace dos
