// Drives taken from a DOSBox configuration file.
//
// DOSBox mounts its drives with commands in the [autoexec] section of its
// configuration ("mount c ~/dos", "MOUNT D "/srv/cad disk" -t cdrom").
// Reading those lines as DOSBox does gives the installer the emulator's
// drives, so that C: here is the C: that DOSBox and the host see.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dos {

struct DosboxMount {
  char letter;       // 'A' to 'Z'
  std::string root;  // an absolute directory, or FAT disk image, of this system
  // An image mounted with -t hdd (DOSBox's default), which DOSBox 0.74
  // reads only through its partition table.
  bool hard_disk_image = false;
};

struct DosboxMounts {
  std::vector<DosboxMount> mounted;  // in the order of the file, one per letter
  // One line for each mount, unmount or disk image that gives no drive:
  // `line 12: "imgmount d cd.iso -t iso": drive D: not mapped (a CD image)`.
  std::vector<std::string> unmapped;
  // For each letter that the file names but leaves without a folder: the
  // line that mounts it otherwise and why it gives no drive,
  // `line 12: "imgmount c cd.iso -t iso" (a CD image)`.
  std::vector<std::pair<char, std::string>> otherwise;
};

// What the mount commands of the [autoexec] section of `conf` leave
// mounted, read as DOSBox reads them: section names and the command are
// case-blind, "#" and "%" lines are comments, "@" in front is dropped,
// arguments are split at blanks with "..." grouping one, options (-t TYPE,
// -size, -freesize, -label, -usecd, flags) may stand anywhere, "~" and
// "~/..." are `home` (nothing when `home` is empty), the first mount of a
// letter holds until "mount -u". "imgmount L FILE" with -t hdd (the
// default) or -t floppy, and -fs fat or no -fs, mounts a FAT disk image
// (-size and the other options do not matter here). A relative path (it
// depends on where DOSBox is started), "~user", a type other than dir,
// floppy or cdrom, an image of a CD (-t iso, -t cdrom) or without a file
// system (-fs none), a swap list of several images (each of these holds
// its letter as a mount does), an unmount and a line DOSBox would refuse
// give no drive and a line in `unmapped`.
DosboxMounts parse_dosbox_mounts(std::string_view conf, std::string_view home);

// Reads the configuration file `path` (relative to the working directory;
// a link is followed) and parses it with parse_dosbox_mounts. False, with a
// one-line reason in *error, when it is missing, not a regular file (a file
// of /proc or /sys is none), larger than 1 MiB or cannot be read.
bool read_dosbox_mounts(const std::string& path, std::string_view home,
                        DosboxMounts* mounts, std::string* error);

}  // namespace dos
