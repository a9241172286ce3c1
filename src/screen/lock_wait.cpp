#include "screen/lock_wait.h"

#include <chrono>

#include "platform/console/brk.h"
#include "platform/console/console.h"
#include "platform/files/directory.h"
#include "screen/wait_line.h"

namespace setupkit {
namespace {

// How long a wait for a held lock sleeps between two tries.
constexpr int kLockRetryMs = 20;

}  // namespace

void lock_or_wait(int fd, std::string_view text) {
  if (dos::lock_exclusively(fd) != dos::LockResult::kHeld) return;
  const WaitLine line(text);
  // Tried again now and then rather than blocked in flock, so that the
  // screen comes back at once after a stop or a resize while it waits.
  while (dos::lock_exclusively(fd) == dos::LockResult::kHeld) {
    dos::wait_drawing(kLockRetryMs);
  }
}

bool lock_shared_or_wait(int fd, std::string_view text,
                         std::optional<unsigned> seconds) {
  if (dos::lock_shared(fd) != dos::LockResult::kHeld) return true;
  if (seconds == 0u) return false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds.value_or(0));
  const WaitLine line(text);
  while (dos::lock_shared(fd) == dos::LockResult::kHeld) {
    if (seconds && std::chrono::steady_clock::now() >= until) return false;
    dos::wait_drawing(kLockRetryMs);
    // Nothing has been written: a break ends the run as in the dialog.
    dos::check_break();
  }
  return true;
}

}  // namespace setupkit
