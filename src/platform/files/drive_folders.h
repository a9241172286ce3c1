// The folder of each drive, held by its descriptor for the whole run.
//
// A drive's folder is opened by its root's path once (links in that path
// followed: the path is the user's own choice) and kept; everything on the
// drive is reached from that descriptor from then on, so that a folder put
// in its place later (a link to another tree among them) changes nothing
// for the run. A new drive table (set_drives) lets the folders of the old
// one go.
#pragma once

#include <functional>
#include <string>

#include "platform/files/directory.h"

namespace dos {

// What holds a drive whose root is a regular file, a FAT disk image: the
// descriptor of the folder that stands for its volume, with the host path
// that names that folder in messages in *host_path ("/srv/hdd.img::");
// -1, with the reason in *why, when the image cannot be held. Registered
// by the images room; without one, such a drive is "not a directory".
using ImageDriveOpener = std::function<int(char letter, const std::string& image,
                                           std::string* host_path, std::string* why)>;
void set_image_drive_opener(ImageDriveOpener opener);
// Why the image of drive `letter` could not be held (it is not tried
// again), or empty.
std::string image_refusal(char letter);

// What the diagnostic line adds for a failure on drive `letter` (either
// case), set by what holds it ("; the image /srv/hdd.img is left as it
// was"); empty for none.
void set_drive_note(char letter, std::string note);
std::string drive_note_of(char letter);

// Holds the folder of every drive that the table maps, as the run does
// when it starts, before any dialog; a folder that cannot be opened now is
// tried again when it is first used. An image is held when first used.
void hold_mapped_drive_folders();

// The held folder of drive `letter` (either case), opened now when it is
// not held yet; nullptr (errno set) when there is no such drive or its
// folder cannot be opened.
const Directory* held_drive_folder(char letter);

// The path of this system of the held folder of `letter`, every link
// resolved, for telling which drive holds the working directory: found
// when first asked for, and only when the root's path still leads to the
// held folder then; empty otherwise.
std::string held_drive_real_path(char letter);

}  // namespace dos
