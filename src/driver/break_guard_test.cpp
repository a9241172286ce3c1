#include "driver/break_guard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <string>

namespace setupkit {
namespace {

void ignore(int) {}

// The tone of a break in the installation phase, where no speaker answers:
// one bell on the tone's device, and the whole 200 ms, also when a signal
// comes in the middle of the wait.
TEST(BreakGuard, TheToneOfABreakIsOneBellAndLastsTwoHundredMilliseconds) {
  int bell[2];
  ASSERT_EQ(pipe(bell), 0);
  dos::tone_init(bell[1]);
  struct sigaction action = {}, before = {};
  action.sa_handler = ignore;
  sigemptyset(&action.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &action, &before), 0);
  const itimerval in_the_middle{{0, 0}, {0, 50'000}};
  ASSERT_EQ(setitimer(ITIMER_REAL, &in_the_middle, nullptr), 0);

  const auto start = std::chrono::steady_clock::now();
  sound_break_tone();
  const auto lasted = std::chrono::steady_clock::now() - start;

  sigaction(SIGALRM, &before, nullptr);
  dos::tone_init(-1);
  ::close(bell[1]);
  char rung[8];
  const ssize_t n = ::read(bell[0], rung, sizeof rung);
  ::close(bell[0]);
  EXPECT_GE(lasted, std::chrono::milliseconds(200));
  EXPECT_EQ(std::string(rung, n > 0 ? static_cast<std::size_t>(n) : 0), "\a");
}

}  // namespace
}  // namespace setupkit
