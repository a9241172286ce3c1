#include "platform/console/brk.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

#include "platform/system/failure.h"

namespace dos {
namespace {

volatile sig_atomic_t g_break_recorded = 0;
BreakRoutine g_routine = nullptr;
std::atomic<InterruptRoutine> g_vector{nullptr};
// The system's action for SIGINT that the first routine replaced; put back
// when no routine is left.
struct sigaction g_replaced = {};

// ctrlbrk's handling inside the signal: only record.
void record_break() { g_break_recorded = 1; }

// True while a recorded break waits under ctrlbrk's handling.
bool break_pending() {
  return g_break_recorded && g_vector.load() == record_break;
}

std::atomic<unsigned long> g_breaks{0};

// CountedBreaks' routine: the handler has counted the break already.
void count_only() {}

void on_break(int) {
  const int saved_errno = errno;
  g_breaks.fetch_add(1, std::memory_order_relaxed);
  const InterruptRoutine routine = g_vector.load();
  if (routine) routine();
  errno = saved_errno;
}

}  // namespace

void ctrlbrk(BreakRoutine routine) {
  g_routine = routine;
  setvect(kBreakInterrupt, record_break);
}

InterruptRoutine getvect(int) { return g_vector.load(); }

void setvect(int, InterruptRoutine routine) {
  if (g_vector.load() == record_break && routine != record_break) {
    check_break();
  }
  const bool had_routine = g_vector.exchange(routine) != nullptr;
  if (routine == nullptr) {
    if (had_routine) sigaction(SIGINT, &g_replaced, nullptr);
    return;
  }
  struct sigaction action = {};
  action.sa_handler = on_break;
  sigemptyset(&action.sa_mask);
  // ctrlbrk's handling must interrupt a console read; an interrupt routine
  // lets the interrupted call go on.
  action.sa_flags = routine == record_break ? 0 : SA_RESTART;
  sigaction(SIGINT, &action, had_routine ? nullptr : &g_replaced);
}

void check_break() {
  // The routine ends the program; a break during it does not start it again.
  static bool running = false;
  if (running || !break_pending() || !g_routine) return;
  g_break_recorded = 0;
  running = true;
  record_failure_text("interrupted by Ctrl-C");
  struct Done {
    ~Done() { running = false; }
  } done;
  g_routine();
}

unsigned long breaks_so_far() { return g_breaks.load(std::memory_order_relaxed); }

CountedBreaks::CountedBreaks() : saved_(getvect(kBreakInterrupt)) {
  setvect(kBreakInterrupt, count_only);
  start_ = breaks_so_far();
}

CountedBreaks::~CountedBreaks() {
  if (saved_ == record_break && breaks_so_far() != start_) g_break_recorded = 1;
  setvect(kBreakInterrupt, saved_);
}

}  // namespace dos
