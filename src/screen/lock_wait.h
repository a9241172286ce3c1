// Taking a lock that another program may hold, waiting with a line on the
// screen that says so.
#pragma once

#include <optional>
#include <string_view>

#include "platform/images/held_image.h"

namespace setupkit {

enum class LockWaitEnd {
  kTaken,     // the lock is held now (or the file system takes none)
  kBroken,    // a break came while the run waited
  kTimedOut,  // the lock was still held when the wait's limit ran out
};

// Takes the exclusive lock of `fd` (see dos::lock_exclusively), the file or
// directory whose DOS path is `dos_path` (`host_path` on this system).
// While another process holds it, shows `text` as a wait line
// (wait_line.h), with a line below it that names the process holding it
// where the kernel's lock table tells, and tries again now and then,
// drawing the screen again at once after a stop or a resize. A break
// during the wait (it sounds no tone then) or the end of the run's limit
// (dos::lock_wait_limit) ends the wait: the caller then ends the run; what
// ended it is recorded for the diagnostic line, naming the held file and
// who holds it.
[[nodiscard]] LockWaitEnd lock_or_wait(int fd, std::string_view text,
                                       std::string_view dos_path,
                                       std::string_view host_path);

// Takes the shared lock of `fd` (see dos::lock_shared) for a look that no
// writer changes meanwhile; while another process holds it exclusively,
// waits as lock_or_wait does for up to `seconds` (nullopt: no limit; 0:
// no wait, nothing shown). A break while it waits runs the break routine
// in force then (in the dialog phase: the end of the run, code 1). False
// when it is still held then, or a break ended the wait; true when taken,
// or when the file system takes no lock.
bool lock_shared_or_wait(int fd, std::string_view text,
                         std::optional<unsigned> seconds);

// The waiter of an image's hold (dos::HeldImage::hold) that waits as
// lock_or_wait does, `text` its wait line, for as long as the run's limit
// lets; what ended a wait that ended early is in the hold's reason, and
// the caller ends the run.
dos::ImageLockWait image_lock_wait(std::string_view text);

}  // namespace setupkit
