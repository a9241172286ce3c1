/*
 * Lets a DOS drive be a FAT image by way of a stage, a host folder that mirrors the image's tree.
 * hold_image, installed as the drive table's opener, locks the image, lists its volume and returns
 * a descriptor of the stage; fill fetches a file's bytes on demand; commit carries the differences
 * back through a working copy. They share one process-wide state, so set_up_image_drives and
 * require_partition_table have to come before a drive's first use. The commit has to come before
 * release_image_drives, which destroys the stages it compares.
 */
#include "platform/images/image_drives.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/drive_folders.h"
#include "platform/files/image_overlay.h"
#include "platform/images/fat_listing.h"
#include "platform/images/fat_volume.h"
#include "platform/images/held_image.h"
#include "platform/images/mtools.h"
#include "platform/images/stage.h"
#include "platform/images/stage_changes.h"
#include "platform/system/failure.h"
#include "platform/system/program_exit.h"

namespace dos {
namespace {

// Needs image set before mtools() or host_path() is called, as both dereference it. Members are
// destroyed in reverse order, so the stage goes while the image is still held.
struct ImageDrive {
  char letter = 0;
  std::optional<HeldImage> image;
  FatVolume volume;
  std::unique_ptr<Stage> stage;
  bool committed = false;

  MtoolsVolume mtools() const { return MtoolsVolume{image->fd(), volume.offset}; }
  std::string dos_path(const std::string& path) const {
    std::string dos{letter, ':', '\\'};
    for (char c : path) dos.push_back(c == '/' ? '\\' : c);
    return dos;
  }
  std::string host_path(const std::string& path) const { return image->path() + "::/" + path; }
};

struct ImageDrives {
  bool for_writing = true;
  std::vector<std::pair<char, std::string>> hard_disks;  // imgmount -t hdd
  bool left_uncommitted = false;
  ImageLockWait wait;
  // Held by pointer, so that an ImageDrive* from drive_of stays good when a later hold makes the
  // vector grow.
  std::vector<std::unique_ptr<ImageDrive>> held;
};

ImageDrives& drives_of_images() {
  static ImageDrives state;
  return state;
}

// The tree of the volume, listed by mtools.
bool list_volume(const MtoolsVolume& volume, FatTree* tree, std::string* why) {
  MtoolsRun run;
  const std::vector<std::string> listing = {"mdir", "-/", "-a", "S:/"};
  if (!run_mtools(volume, listing, &run)) {
    // mdir -/ finds nothing on an empty volume, where mdir alone does.
    MtoolsRun root;
    // Counts as success when this listing parses to a single directory without entries. With
    // entries in the root, the recursive listing failed for some other reason, and its own
    // complaint is reported.
    if (run_mtools(volume, {"mdir", "-a", "S:"}, &root) && parse_fat_listing(root.output, tree, why) &&
        tree->directories.size() == 1 && tree->directories.begin()->second.empty()) {
      return true;
    }
    *why = "mtools cannot list it: " + mtools_complaint(listing, run);
    return false;
  }
  if (!parse_fat_listing(run.output, tree, why)) return false;
  const std::vector<std::string> attributes = {"mattrib", "-/", "S:/"};
  if (!run_mtools(volume, attributes, &run)) {
    *why = "mtools cannot list its attributes: " + mtools_complaint(attributes, run);
    return false;
  }
  apply_fat_attributes(run.output, tree);
  return true;
}

// Holds the image `path` as drive `letter`: the descriptor of its stage,
// or -1 with *why.
int hold_image(char letter, const std::string& path, std::string* host_path, std::string* why) {
  ImageDrives& state = drives_of_images();
  ImageHoldResult result;
  std::optional<HeldImage> image = HeldImage::hold(path, state.for_writing, &result, state.wait);
  if (!image) {
    // A busy image ends the whole program with status 1; other refusals go back to the caller as
    // -1 with *why.
    if (result.status == ImageHoldStatus::kBusy) {
      // Nothing is written to an image an emulator works on.
      const bool opened = result.why.find("has it open") != std::string::npos;
      record_failure_text(std::string{letter, ':', '\\'}, path,
                          result.why + (opened ? ": close it first" : "") +
                              " (nothing was written)");
      exit_program(1);
    }
    *why = result.why;
    return -1;
  }
  // Owned here until it joins state.held, so an early return below lets go of the image and of a
  // stage already made.
  auto drive = std::make_unique<ImageDrive>();
  drive->letter = letter;
  drive->image = std::move(image);
  const std::optional<FatVolume> volume = find_fat_volume(drive->image->fd(), why);
  if (!volume) return -1;
  // A negative partition means the volume was found without a partition table. Letter and path
  // must both match what require_partition_table was given, the path character for character.
  if (volume->partition < 0 && std::find(state.hard_disks.begin(), state.hard_disks.end(),
                                          std::pair<char, std::string>(letter, path)) !=
                                    state.hard_disks.end()) {
    *why = "it has no partition table, without which DOSBox does not mount it as -t hdd "
           "(\"No good partition found in image\"): mount a floppy image with -t floppy";
    return -1;
  }
  drive->volume = *volume;
  FatTree tree;
  if (!list_volume(drive->mtools(), &tree, why)) return -1;
  drive->stage = Stage::make(drive->image->folder(), drive->image->name(), tree,
                             volume->cluster_bytes, why);
  if (!drive->stage) return -1;
  // The caller gets a duplicate, so that closing it leaves the stage's own descriptor open.
  const int fd = ::fcntl(drive->stage->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    *why = "its stage cannot be held";
    return -1;
  }
  *host_path = path + "::";
  // Worded for a run that ends without a commit; a commit that puts changes in place replaces or
  // clears it.
  set_drive_note(letter, state.for_writing ? "; the image " + path + " is left as it was"
                                           : "; nothing is written to the image " + path);
  state.held.push_back(std::move(drive));
  return fd;
}

// The image drive whose stage holds `dir`, or nullptr.
ImageDrive* drive_of(const Directory& dir) {
  const std::optional<Identity> id = identity_of(dir);
  if (!id) return nullptr;
  for (const auto& drive : drives_of_images().held) {
    if (drive->stage && drive->stage->path_of_directory(*id)) return drive.get();
  }
  return nullptr;
}

// True also when the directory is on no image, as there is then nothing to fetch.
bool fill(const Directory& dir, const std::string& name) {
  ImageDrive* drive = drive_of(dir);
  if (drive == nullptr) return true;
  std::string why;
  if (drive->stage->fill(drive->mtools(), dir, name, &why)) return true;
  record_failure_text(dir.dos_path_of(name), dir.host_path_of(name),
                      "cannot be read from the image: " + why);
  return false;
}

bool commit(ImageDrive& drive, const CopyProgress& progress) {
  StageChanges changes;
  ChangeFailure failure;
  auto failed = [&](const std::string& why) {
    record_failure_text(drive.dos_path(failure.path), drive.host_path(failure.path), why);
    return false;
  };
  if (!find_stage_changes(*drive.stage, drive.mtools(), &changes, &failure)) return failed(failure.why);
  // Marked as committed although nothing was written, or release_image_drives would count the
  // image as left uncommitted.
  if (changes.empty()) {
    drive.committed = true;
    return true;
  }
  std::string why;
  // The hold's reasons read after the image's path.
  auto image_failed = [&](const std::string& reason) {
    record_failure_text(std::string{drive.letter, ':', '\\'}, drive.image->path(), reason);
    return false;
  };
  std::optional<WorkingCopy> copy = drive.image->make_working_copy(progress, &why);
  if (!copy) return image_failed(why);
  // mtools writes to the copy's descriptor, at the offset found in the image, so a failure halfway
  // leaves the image untouched.
  if (!apply_stage_changes(MtoolsVolume{copy->fd(), drive.volume.offset}, *drive.stage, changes,
                           &failure)) {
    return failed(failure.why);
  }
  if (!copy->put_in_place(*drive.image, &why)) {
    // An emulator that opened the image meanwhile would go on with the
    // old one: the run ends as when it had it open at the start.
    if (!copy->placed() && why.find("has it open") != std::string::npos) {
      record_failure_text(std::string{drive.letter, ':', '\\'}, drive.image->path(),
                          why + ": close it first (nothing was written)");
      exit_program(1);
    }
    // The changes are in place by now: committed is set although the result is still false with a
    // recorded failure, so that image_left_uncommitted does not claim they are missing.
    if (copy->placed()) {
      // Renamed over the image, only its folder's flush failed.
      drive.committed = true;
      set_drive_note(drive.letter, "; the image holds the run's changes, but its folder was not "
                                   "flushed to storage");
    }
    return image_failed(why);
  }
  set_drive_note(drive.letter, "");
  drive.committed = true;
  return true;
}

}  // namespace

void require_partition_table(char letter, const std::string& image) {
  drives_of_images().hard_disks.emplace_back(letter, image);
}

void set_image_lock_wait(ImageLockWait wait) { drives_of_images().wait = std::move(wait); }

void set_up_image_drives(bool for_writing) {
  drives_of_images().for_writing = for_writing;
  drives_of_images().left_uncommitted = false;
  set_image_drive_opener([](char letter, const std::string& path, std::string* host_path,
                            std::string* why) { return hold_image(letter, path, host_path, why); });
  set_fill_hook(fill);
}

// Goes through the drives in the order they were first held and stops at the first failure: with
// C: done and D: failing, C: keeps its changes and a later drive is not tried.
bool commit_image_drives(const CopyProgress& progress) {
  if (!drives_of_images().for_writing) return true;
  for (const auto& drive : drives_of_images().held) {
    if (!commit(*drive, progress)) return false;
  }
  return true;
}

bool image_left_uncommitted() { return drives_of_images().left_uncommitted; }

bool image_drives_held_for_writing() {
  return drives_of_images().for_writing && !drives_of_images().held.empty();
}

// Looks at committed before clear() destroys the drives. The fill hook goes as well, since no
// stage is left to fill.
void release_image_drives() {
  ImageDrives& state = drives_of_images();
  for (const auto& drive : state.held) {
    if (state.for_writing && !drive->committed) state.left_uncommitted = true;
  }
  drives_of_images().held.clear();
  drives_of_images().wait = nullptr;
  drives_of_images().hard_disks.clear();
  set_fill_hook(nullptr);
}

}  // namespace dos
