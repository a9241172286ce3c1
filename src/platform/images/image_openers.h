// Which other process has a file open.
#pragma once

#include <optional>
#include <string>

namespace dos {

struct Opener {
  long pid = 0;
  std::string program;  // its name (/proc/<pid>/comm); empty when unknown
};

// A process other than this one that has the file open as `fd` open too
// (a descriptor of it in /proc/<pid>/fd), leaving out the processes that
// hold a flock on it (runs that share it by the rules of the lock) and
// descriptors that only name it (O_PATH). One seen is looked for twice
// more, a few tens of milliseconds apart, so that a run that only opens
// the image to try its lock and closes it again is not taken for one.
// nullopt when none is seen: a process of another user is seen only by
// root, and without /proc none is.
std::optional<Opener> other_opener(int fd);

// "dosbox (pid 4242) has it open", or "process 4242 has it open" when its
// name is unknown.
std::string opener_text(const Opener& opener);

}  // namespace dos
