/*
 * Finds where a FAT volume starts in a disk image open as a file descriptor. find_fat_volume tries
 * the very first sector, then looks for signatures of other formats so that the message can name
 * them, and last follows the first used slot of the partition table. Both places have to pass
 * is_fat_boot_sector. A refusal returns nullopt with the reason in *why. Reads go through pread,
 * so the descriptor's own position does not move.
 */
#include "platform/images/fat_volume.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace dos {
namespace {

constexpr std::size_t kSector = 512;

// Little-endian, as FAT and the partition table store numbers: the bytes 00 02 give 512. Without
// the casts a byte from 0x80 up could be negative and spoil the result. The caller makes sure that
// at + 1 is inside s.
unsigned read16(std::string_view s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

std::uint32_t read32(std::string_view s, std::size_t at) {
  return read16(s, at) | (static_cast<std::uint32_t>(read16(s, at + 2)) << 16);
}

// n & (n - 1) clears the lowest set bit: 8 & 7 is 0, but 6 & 5 leaves 4. Zero has to be excluded
// on its own.
bool power_of_two(unsigned n) { return n != 0 && (n & (n - 1)) == 0; }

// Up to `size` bytes at `offset`; fewer at the end of the image.
std::string read_at(int fd, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, bytes.data() + done, size - done,
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    // An error ends the loop just as the end of the image does, so callers have to check the
    // length they got.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

bool is_fat_type(unsigned type) {
  switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E: return true;
    default: return false;
  }
}

// The name of an image format or file system that is not a raw FAT image,
// told by its signature, or empty.
std::string other_format(std::string_view first, std::string_view iso_sector) {
  if (first.starts_with("QFI\xfb")) return "a qcow2 image";
  if (first.starts_with("KDMV") || first.starts_with("# Disk DescriptorFile")) return "a VMDK image";
  if (first.starts_with("conectix") || first.starts_with("vhdxfile")) return "a VHD image";
  if (first.size() >= 0x44 && read32(first, 0x40) == 0xbeda107f) return "a VirtualBox VDI image";
  if (first.starts_with("<<< ")) return "a VirtualBox VDI image";
  if (iso_sector.substr(1, 5) == "CD001") return "a CD image (ISO 9660)";
  // NTFS and exFAT put their name at byte 3, right after the three-byte jump instruction.
  if (first.size() >= 11 && first.substr(3, 8) == "NTFS    ") return "an NTFS volume, not FAT";
  if (first.size() >= 11 && first.substr(3, 8) == "EXFAT   ") return "an exFAT volume, not FAT";
  return "";
}

std::string hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

}  // namespace

// Judges the sector by its jump instruction and its geometry fields. The closing bytes 0x55 0xAA
// would not tell it from a partition table, which find_fat_volume knows by the same mark. The
// length check comes first because the fields are read without further checks.
bool is_fat_boot_sector(std::string_view s) {
  if (s.size() < kSector) return false;
  const auto jump = static_cast<unsigned char>(s[0]);
  if (jump != 0xEB && jump != 0xE9) return false;
  const unsigned bytes_per_sector = read16(s, 11);
  const unsigned per_cluster = static_cast<unsigned char>(s[13]);
  const unsigned reserved = read16(s, 14);
  const unsigned fats = static_cast<unsigned char>(s[16]);
  const unsigned media = static_cast<unsigned char>(s[21]);
  return (bytes_per_sector == 512 || bytes_per_sector == 1024 || bytes_per_sector == 2048 ||
          bytes_per_sector == 4096) &&
         power_of_two(per_cluster) && reserved >= 1 && fats >= 1 && fats <= 4 && media >= 0xF0;
}

std::optional<FatVolume> find_fat_volume(int fd, std::string* why) {
  const std::string first = read_at(fd, 0, kSector);
  if (first.size() < kSector) {
    *why = first.empty() && errno != 0 && errno != EINTR ? std::string("it cannot be read")
                                                          : "it is too small to hold a FAT volume";
    return std::nullopt;
  }
  auto volume_at = [&](std::uint64_t offset, int slot, std::string_view boot) {
    // The last value is the cluster size in bytes: 512 bytes per sector and 4 sectors per cluster
    // give 2048. Slot -1 stands for a volume that starts the image without a partition table.
    return FatVolume{offset, slot, read16(boot, 11) * static_cast<unsigned char>(boot[13])};
  };
  // This has to come before the partition table, since a FAT boot sector usually ends in 0x55 0xAA
  // too and its boot code would then be read as partition entries.
  if (is_fat_boot_sector(first)) return volume_at(0, -1, first);
  const std::string other = other_format(first, read_at(fd, 16 * 2048, 8));
  if (!other.empty()) {
    *why = other.starts_with("an ") ? "it holds " + other
                                    : "it is " + other +
                                          ", not a raw disk image: convert it to a raw image "
                                          "with the emulator's tools";
    return std::nullopt;
  }
  const bool table = static_cast<unsigned char>(first[510]) == 0x55 &&
                     static_cast<unsigned char>(first[511]) == 0xAA;
  if (!table) {
    *why = "it holds no FAT volume (neither a FAT boot sector nor a partition table)";
    return std::nullopt;
  }
  for (int slot = 0; slot < 4; ++slot) {
    // The four entries of 16 bytes start at byte 446, so slot 1 is at 462 and the last ends at
    // 510, where the mark begins. The type is at byte 4 of an entry, the first sector at 8 and the
    // number of sectors at 12.
    const std::size_t entry = 446 + 16 * static_cast<std::size_t>(slot);
    const std::uint32_t start = read32(first, entry + 8);
    const std::uint32_t size = read32(first, entry + 12);
    // A slot of size 0 is unused, so the first partition may well be in a later slot.
    if (size == 0) continue;
    const unsigned type = static_cast<unsigned char>(first[entry + 4]);
    // DOSBox uses the first partition whatever it is, and only that one.
    if (!is_fat_type(type)) {
      *why = "its first partition is of type " + hex(type) + ", not FAT";
      return std::nullopt;
    }
    // Widened before the multiplication: a start at sector 8388608 is 4 GiB into the image, which
    // 32 bits would turn into 0.
    const std::uint64_t offset = static_cast<std::uint64_t>(start) * kSector;
    const std::string boot = read_at(fd, offset, kSector);
    // A partition that starts past the end of the image gives a short read, which is refused here
    // as well.
    if (!is_fat_boot_sector(boot)) {
      *why = "its first partition (type " + hex(type) + ") holds no FAT boot sector";
      return std::nullopt;
    }
    return volume_at(offset, slot, boot);
  }
  *why = "its partition table has no partition";
  // Reached only when all four slots are empty, as a used one returns from inside the loop.
  return std::nullopt;
}

}  // namespace dos
