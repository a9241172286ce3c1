#include "screen/lock_wait.h"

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

}  // namespace setupkit
