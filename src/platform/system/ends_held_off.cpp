/*
 * Blocks both signals in the calling thread's mask; restoring the saved mask, rather than
 * unblocking, lets instances nest.
 */
#include "platform/system/ends_held_off.h"

#include <pthread.h>

namespace dos {

EndsHeldOff::EndsHeldOff() {
  sigset_t ends;
  sigemptyset(&ends);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ends, &before_);
}

EndsHeldOff::~EndsHeldOff() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace dos
