// Holding off the signals that end the program around steps that belong
// together.
#pragma once

#include <signal.h>

namespace dos {

// While one lives, SIGTERM and SIGHUP wait: the program ends for them as
// it goes, so that the steps it spans (two renames that belong together,
// a rename and the flush after it) are never parted by them.
class EndsHeldOff {
 public:
  EndsHeldOff();
  ~EndsHeldOff();
  EndsHeldOff(const EndsHeldOff&) = delete;
  EndsHeldOff& operator=(const EndsHeldOff&) = delete;

 private:
  sigset_t before_;
};

}  // namespace dos
