#include "screen/lock_wait.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/console/brk.h"
#include "platform/console/console.h"
#include "platform/files/directory.h"
#include "platform/files/lock_wait.h"
#include "platform/system/failure.h"
#include "screen/wait_line.h"

namespace setupkit {
namespace {

// How long a wait for a held lock sleeps between two tries.
constexpr int kLockRetryMs = 20;

// "process 1234 (flock)", or "another process" where the table tells none.
std::string holder_text(int fd) {
  const std::optional<dos::LockHolder> holder = dos::lock_holder(fd);
  if (!holder) return "another process";
  std::string text = "process " + std::to_string(holder->pid);
  if (!holder->program.empty()) text += " (" + holder->program + ")";
  return text;
}

// The line under the wait line: who holds the lock, and how the wait ends.
// Shorter than a row, so that writing it never moves on to the next.
std::string detail_line(const std::string& holder, std::optional<unsigned> limit) {
  std::string text = "Held by " + holder + "; Ctrl-C";
  if (limit) text += ", or " + std::to_string(*limit) + " s,";
  text += " ends the run.";
  if (text.size() >= static_cast<std::size_t>(dos::kColumns)) text.resize(dos::kColumns - 1);
  return text;
}

// Tries `take` until the lock is no longer held, a break comes or `limit`
// seconds have gone, with the wait line and the line that names who holds
// the lock (`holder` tells it) on the screen meanwhile.
LockWaitEnd wait_while_held(const std::function<dos::LockResult()>& take,
                            const std::function<std::string()>& holder, std::string_view text,
                            std::optional<unsigned> limit) {
  if (take() != dos::LockResult::kHeld) return LockWaitEnd::kTaken;
  if (limit == 0u) return LockWaitEnd::kTimedOut;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(limit.value_or(0));
  // Made before the lines and gone after them: a break left recorded for
  // the dialog's routine runs at the next console call, never in the
  // lines' blanking.
  const dos::CountedBreaks counted;
  const unsigned long breaks = dos::breaks_so_far();
  // Shown first, on the lowest free row, so that the wait line stands above it.
  const WaitLine detail(detail_line(holder(), limit));
  const WaitLine line(text);
  // Tried again now and then rather than blocked in flock, so that the
  // screen comes back at once after a stop or a resize while it waits, and
  // a break or the limit ends the wait at once.
  while (take() == dos::LockResult::kHeld) {
    if (dos::breaks_so_far() != breaks) return LockWaitEnd::kBroken;
    const auto now = std::chrono::steady_clock::now();
    if (limit && now >= deadline) return LockWaitEnd::kTimedOut;
    int ms = kLockRetryMs;
    if (limit) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
      ms = static_cast<int>(std::clamp<long long>(left.count(), 1, kLockRetryMs));
    }
    dos::wait_drawing(ms);
  }
  return LockWaitEnd::kTaken;
}

}  // namespace

LockWaitEnd lock_or_wait(int fd, std::string_view text, std::string_view dos_path,
                         std::string_view host_path) {
  const std::optional<unsigned> limit = dos::lock_wait_limit();
  const LockWaitEnd end = wait_while_held([fd] { return dos::lock_exclusively(fd); },
                                          [fd] { return holder_text(fd); }, text, limit);
  if (end == LockWaitEnd::kBroken) {
    dos::record_failure_text(
        dos_path, host_path,
        "is locked by " + holder_text(fd) + "; the wait for it was broken off with Ctrl-C");
  } else if (end == LockWaitEnd::kTimedOut) {
    dos::record_failure_text(dos_path, host_path,
                             "is still locked by " + holder_text(fd) + " after " +
                                 std::to_string(*limit) + " s of waiting (--lock-wait)");
  }
  return end;
}

bool lock_shared_or_wait(int fd, std::string_view text,
                         std::optional<unsigned> seconds) {
  const LockWaitEnd end = wait_while_held([fd] { return dos::lock_shared(fd); },
                                          [fd] { return holder_text(fd); }, text, seconds);
  // Nothing has been written: a break ends the run as in the dialog.
  if (end == LockWaitEnd::kBroken) dos::check_break();
  return end == LockWaitEnd::kTaken;
}

dos::ImageLockWait image_lock_wait(std::string_view text) {
  return [text = std::string(text)](const std::function<dos::LockResult()>& try_take,
                                    const std::string& holder, std::string* why) {
    const std::optional<unsigned> limit = dos::lock_wait_limit();
    switch (wait_while_held(try_take, [&] { return holder; }, text, limit)) {
      case LockWaitEnd::kTaken:
        return true;
      case LockWaitEnd::kBroken:
        *why = "locked by " + holder + "; the wait for it was broken off with Ctrl-C";
        return false;
      case LockWaitEnd::kTimedOut:
        *why = "still locked by " + holder + " after " + std::to_string(*limit) +
               " s of waiting (--lock-wait)";
        return false;
    }
    return false;
  };
}

}  // namespace setupkit
