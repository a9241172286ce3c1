/*
 * Checks that setvect saves the process's SIGINT action on the first install only and puts it back
 * on nullptr, by planting a recognisable handler and asking sigaction what is in force.
 */
#include "platform/console/brk.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace dos {
namespace {

void system_handler(int) {}
void routine() {}

sighandler_t sigint_handler() {
  struct sigaction now = {};
  sigaction(SIGINT, nullptr, &now);
  return now.sa_handler;
}

TEST(Setvect, NoRoutinePutsBackTheActionTheFirstOneReplaced) {
  // With no routine left over, the install below counts as the first and saves system_handler.
  setvect(kBreakInterrupt, nullptr);
  struct sigaction mine = {};
  mine.sa_handler = system_handler;
  sigemptyset(&mine.sa_mask);
  struct sigaction before = {};
  ASSERT_EQ(sigaction(SIGINT, &mine, &before), 0);

  setvect(kBreakInterrupt, routine);
  EXPECT_EQ(getvect(kBreakInterrupt), routine);
  EXPECT_NE(sigint_handler(), system_handler);
  setvect(kBreakInterrupt, routine);  // a second routine replaces the first
  setvect(kBreakInterrupt, nullptr);
  EXPECT_EQ(getvect(kBreakInterrupt), nullptr);
  EXPECT_EQ(sigint_handler(), system_handler);

  sigaction(SIGINT, &before, nullptr);
}

}  // namespace
}  // namespace dos
