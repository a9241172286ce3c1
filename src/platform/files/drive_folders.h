// The folder of each drive, held by its descriptor for the whole run.
//
// A drive's folder is opened by its root's path once (links in that path
// followed: the path is the user's own choice) and kept; everything on the
// drive is reached from that descriptor from then on, so that a folder put
// in its place later (a link to another tree among them) changes nothing
// for the run. A new drive table (set_drives) lets the folders of the old
// one go.
#pragma once

#include <string>

#include "platform/files/directory.h"

namespace dos {

// Holds the folder of every drive that the table maps, as the run does
// when it starts, before any dialog; a folder that cannot be opened now is
// tried again when it is first used.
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
