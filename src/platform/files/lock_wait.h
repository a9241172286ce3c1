// Who holds a lock the run waits for, and how long the run waits.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dos {

// A process that holds a lock, as the kernel's lock table tells it.
struct LockHolder {
  long pid = 0;
  std::string program;  // its name (/proc/<pid>/comm); empty when unknown
};

// The name of process `pid` (/proc/<pid>/comm); empty when unknown.
std::string process_name(long pid);

// The process that holds a flock on the file open as `fd` (an entry of
// /proc/locks for its device and inode); nullopt where the table cannot be
// read or names none.
std::optional<LockHolder> lock_holder(int fd);

// Every process that holds a flock on the file open as `fd` (shared locks
// are held by many); empty where the table cannot be read or names none.
std::vector<long> lock_holder_pids(int fd);

// How long a wait for a lock that another process holds may last, in
// seconds; nullopt for no limit (the default). The run sets it once.
void set_lock_wait_limit(std::optional<unsigned> seconds);
std::optional<unsigned> lock_wait_limit();

}  // namespace dos
