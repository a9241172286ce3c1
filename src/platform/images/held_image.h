// A disk image held for a run, and the working copy the run changes.
//
// The image is opened once by the user's path and locked (flock) for the
// whole run; a run that writes works on a copy beside it (a reflink where
// the file system makes them, else a full copy), which it renames over the
// image only when it is whole and flushed, so that the image's name holds
// the old image or the whole new one at every moment. Copies and stages of
// runs cut short keep hidden names that begin with `.~setupkit.<name>.`;
// the next run that holds the image removes them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/files/directory.h"

namespace dos {

enum class ImageHoldStatus { kHeld, kBusy, kFailed };
struct ImageHoldResult {
  ImageHoldStatus status = ImageHoldStatus::kFailed;
  // kBusy: "dosbox (pid 4242) has it open", or who holds its lock and how
  // the wait for it ended; kFailed: what failed. Empty when held.
  std::string why;
};

// How a hold waits for the lock of an image that another process holds:
// the waiter calls `try_take` now and then (it tries the lock once) until
// it gives kTaken, then returns true; it returns false when the wait ends
// first (a break, the run's limit), with what ended it in *why. `holder`
// names who holds the lock ("process 1234 (setupkit)", or "another
// process"). An empty waiter waits as hold says below.
using ImageLockWait = std::function<bool(const std::function<LockResult()>& try_take,
                                         const std::string& holder, std::string* why)>;

class WorkingCopy;

class HeldImage {
 public:
  // Opens the image at `path` (a regular file; links in the path followed,
  // as for a drive's folder) and locks it with flock: exclusive when
  // `for_writing`, else shared. While another process holds the lock,
  // `wait` waits; without one, the hold tries again every few milliseconds
  // until the lock is free, the run's limit (lock_wait.h) has gone by or a
  // break (Ctrl-C) comes. After the lock it checks that the path still
  // names the locked file (else it starts again). It refuses (kBusy) an
  // image that another process has open, an emulator running on it, naming
  // that process; an unprivileged run sees only its own user's processes,
  // so an emulator of another user is not seen. Then it removes what runs
  // cut short left beside the image. nullopt, with *result saying why,
  // when the image is not held.
  static std::optional<HeldImage> hold(const std::string& path, bool for_writing,
                                       ImageHoldResult* result,
                                       const ImageLockWait& wait = {});

  HeldImage(HeldImage&& other) noexcept;
  HeldImage& operator=(HeldImage&& other) noexcept;
  HeldImage(const HeldImage&) = delete;
  HeldImage& operator=(const HeldImage&) = delete;
  ~HeldImage();

  int fd() const { return fd_; }                        // read-only, or read-write
  const std::string& path() const { return path_; }     // as the user gave it
  const Directory& folder() const { return folder_; }   // its directory, held
  const std::string& name() const { return name_; }     // its entry in folder()
  bool for_writing() const { return for_writing_; }

  // Makes the working copy beside the image under a hidden name: a reflink
  // (FICLONE) where the file system makes them, else a full copy (in the
  // kernel where it can; the holes of a sparse image stay holes) calling
  // progress(done_bytes, total_bytes) every few MiB as it goes; flushed to
  // storage. nullopt with *why on failure (no room, ...), nothing left
  // behind. Only for an image held for writing.
  std::optional<WorkingCopy> make_working_copy(
      const std::function<void(std::uint64_t, std::uint64_t)>& progress, std::string* why);

 private:
  friend class WorkingCopy;
  HeldImage(int fd, std::string path, Directory folder, std::string name, bool for_writing)
      : fd_(fd), path_(std::move(path)), folder_(std::move(folder)), name_(std::move(name)),
        for_writing_(for_writing) {}

  int fd_ = -1;
  std::string path_;
  Directory folder_;
  std::string name_;
  bool for_writing_ = false;
};

class WorkingCopy {
 public:
  WorkingCopy(WorkingCopy&& other) noexcept;
  WorkingCopy& operator=(WorkingCopy&& other) noexcept;
  WorkingCopy(const WorkingCopy&) = delete;
  WorkingCopy& operator=(const WorkingCopy&) = delete;
  // Removes the copy when it was not put in place.
  ~WorkingCopy();

  int fd() const { return fd_; }  // read-write; mtools gets /proc/self/fd/N
  const std::string& name() const { return name_; }  // its hidden name in the folder

  // Gives the copy the image's owner, group and mode, flushes it, locks it
  // and renames it over the image (SIGTERM and SIGHUP held off meanwhile),
  // then flushes the directory; the HeldImage then holds the new file, with
  // its lock. Refused, the image left as it was, when the image's name no
  // longer names the held image, or another process has opened the image
  // meanwhile (an emulator started while the run worked, which would go on
  // with the old image): *why then says "emulator (pid 4242) has it open".
  // False with *why when it fails: before the rename the image is as it
  // was; when only the directory's flush failed, the image's name already
  // holds the new file (and the HeldImage holds it; placed() tells).
  bool put_in_place(HeldImage& image, std::string* why);
  // Whether put_in_place renamed it over the image (also when the
  // directory's flush after the rename failed).
  bool placed() const { return placed_; }

 private:
  friend class HeldImage;
  WorkingCopy(int dir_fd, int fd, std::string name) : dir_fd_(dir_fd), fd_(fd), name_(std::move(name)) {}
  void remove();

  int dir_fd_ = -1;  // the image's folder, a descriptor of its own
  int fd_ = -1;
  std::string name_;
  bool placed_ = false;
};

}  // namespace dos
