// The end of a run on a drive backed by a FAT image: what the run changed
// is written into the image.
#pragma once

namespace setupkit {

// Commits the run's changes to every image drive held for writing, with a
// line on the screen while it works (the working copy's progress in it);
// a failure ends the run with code 5, the image as it was.
void commit_images();

}  // namespace setupkit
