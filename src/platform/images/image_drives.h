// Drives backed by FAT disk images.
//
// A drive whose root is a regular file is a FAT image: when the run first
// uses it, the image is held (locked; refused when another process has it
// open), its FAT volume found, its tree listed by mtools and mirrored in a
// stage beside it (stage.h), which is the drive's folder for the run. At
// the end, the run's changes are committed to a working copy of the image
// that replaces it whole (held_image.h), or, when nothing changed or the
// run failed before, the image keeps every byte.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/images/held_image.h"

namespace dos {

// Makes the drive table's images drives of the run (drive_folders.h):
// held for writing, or shared for a run that only looks (--verify,
// --dry-run), which never commits.
void set_up_image_drives(bool for_writing);

// Drive `letter`, when its root is `image`, is a DOSBox "imgmount -t hdd",
// which DOSBox 0.74 reads only through a partition table: an image
// without one is refused, as DOSBox refuses it.
void require_partition_table(char letter, const std::string& image);

// How a hold waits for an image that another run holds locked (its wait
// line on the screen): set by the run once its screen is up.
void set_image_lock_wait(ImageLockWait wait);

// How far the working copy of an image is: bytes done of the total.
using CopyProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes what the run changed on each image held for writing into it:
// nothing when nothing changed; else a working copy (`progress` told as it
// is made), the changes applied with mtools and read back, the copy put in
// place of the image. False, the failure recorded (the image, the DOS path
// and what mtools said), when an image cannot take them: it is left as it
// was. True when there is no image.
bool commit_image_drives(const CopyProgress& progress);

// True when some image drive is held for writing: the run has a commit to
// make.
bool image_drives_held_for_writing();

// Lets every image go, its stage removed.
void release_image_drives();

// True when the last run let an image held for writing go without its
// commit (it ended before): nothing it did is on that image.
bool image_left_uncommitted();

}  // namespace dos
