// Taking a lock that another program may hold, waiting with a line on the
// screen that says so.
#pragma once

#include <optional>
#include <string_view>

namespace setupkit {

// Takes the exclusive lock of `fd` (see dos::lock_exclusively); while
// another process holds it, shows `text` as a wait line (wait_line.h) and
// tries again now and then, drawing the screen again at once after a stop
// or a resize. Returns when the lock is taken, or at once when the file
// system takes no lock.
void lock_or_wait(int fd, std::string_view text);

// Takes the shared lock of `fd` (see dos::lock_shared) for a look that no
// writer changes meanwhile; while another process holds it exclusively,
// shows `text` and tries again for up to `seconds` (nullopt: no limit; 0:
// no wait, nothing shown). A break while it waits runs the break routine
// in force (in the dialog phase: the end of the run, code 1). False when
// it is still held then; true when taken, or when the file system takes
// no lock.
bool lock_shared_or_wait(int fd, std::string_view text,
                         std::optional<unsigned> seconds);

}  // namespace setupkit
