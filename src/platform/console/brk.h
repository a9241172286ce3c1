// DOS break handling (Ctrl-C / Ctrl-Break, interrupt 23h) on SIGINT.
//
// ctrlbrk's routine cannot run inside a signal handler here: its handler
// only records the break, and the routine runs on the main flow at the next
// console operation, or when a console read is interrupted. An interrupt
// routine installed with setvect runs inside the signal handler itself,
// with errno preserved, and the interrupted system call restarts; it must be
// async-signal-safe. Either way the system's own handling comes back when
// the program ends.
#pragma once

namespace dos {

using BreakRoutine = int (*)();
using InterruptRoutine = void (*)();

constexpr int kBreakInterrupt = 0x23;

// From now on a break runs `routine` on the main flow (see above).
void ctrlbrk(BreakRoutine routine);

// The routine in force for interrupt 23h; nullptr before any was set.
InterruptRoutine getvect(int interrupt);
// Installs `routine` for interrupt 23h. Leaving ctrlbrk's handling runs a
// break it recorded first. The first routine keeps the system's action for
// SIGINT that it replaces, and nullptr puts that action back.
void setvect(int interrupt, InterruptRoutine routine);

// Runs ctrlbrk's routine when a break was recorded and its handling is in
// force. Every console operation calls it first.
void check_break();

// How many breaks have come so far, whatever routine took them.
unsigned long breaks_so_far();

// While one lives, a break is only counted (breaks_so_far): no tone, no
// end of the program from inside the break; a wait for something another
// process holds watches the count and ends the run itself. The routine in
// force before comes back when it goes; when that is ctrlbrk's, a break
// counted meanwhile is left recorded for it (check_break).
class CountedBreaks {
 public:
  CountedBreaks();
  ~CountedBreaks();
  CountedBreaks(const CountedBreaks&) = delete;
  CountedBreaks& operator=(const CountedBreaks&) = delete;

 private:
  InterruptRoutine saved_;
  unsigned long start_;
};

}  // namespace dos
