/*
 * Sounds the console speaker, or rings the terminal bell where there is none, on the descriptor
 * tone_init leaves in file-wide state; until that call sound does nothing.
 */
#include "platform/console/tone.h"

#include <linux/kd.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

namespace dos {
namespace {

// The speaker's clock: the divisor of a frequency is 1193180 / hz.
constexpr unsigned long kTimerClock = 1193180;

int g_fd = -1;
bool g_speaker = false;

}  // namespace

void tone_init(int terminal_fd) {
  g_fd = terminal_fd;
  // Asking for silence is the probe: nothing is heard while finding out whether the terminal takes
  // KIOCSOUND.
  g_speaker = terminal_fd >= 0 && ioctl(terminal_fd, KIOCSOUND, 0) == 0;
}

void sound(unsigned frequency) {
  if (g_fd < 0 || frequency == 0) return;
  if (g_speaker) {
    // 440 Hz gives 1193180 / 440 = 2711.
    ioctl(g_fd, KIOCSOUND, kTimerClock / frequency);
  } else {
    const ssize_t ignored = write(g_fd, "\a", 1);
    (void)ignored;
  }
}

void nosound() {
  if (g_speaker) ioctl(g_fd, KIOCSOUND, 0);
}

void delay(unsigned milliseconds) {
  struct timespec left = {static_cast<time_t>(milliseconds / 1000),
                          static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupted nanosleep leaves the remaining time in left, so signals do not lengthen the
  // delay.
  while (nanosleep(&left, &left) == -1 && errno == EINTR) {
  }
}

}  // namespace dos
