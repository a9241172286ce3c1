#include "platform/console/job_control.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/console/terminal.h"

namespace dos {
namespace {

volatile sig_atomic_t g_continued = 0;
volatile sig_atomic_t g_resized = 0;
int g_wake[2] = {-1, -1};

void wake() {
  if (g_wake[1] >= 0) {
    const ssize_t ignored = ::write(g_wake[1], "", 1);
    (void)ignored;
  }
}

void on_continue(int) {
  const int saved_errno = errno;
  terminal_resume();
  g_continued = 1;
  wake();
  errno = saved_errno;
}

void install(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(sig, &action, nullptr);
}

void on_stop(int sig) {
  const int saved_errno = errno;
  write_give_back();
  terminal_restore();
  // Stop as the default action does; the signal is blocked while its
  // handler runs, so it is delivered when it is let through.
  signal(sig, SIG_DFL);
  raise(sig);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // Continued (or not stopped at all, in a process group that no shell
  // would continue): the run goes on with its own modes.
  sigprocmask(SIG_BLOCK, &set, nullptr);
  install(sig, on_stop);
  terminal_resume();
  g_continued = 1;
  wake();
  errno = saved_errno;
}

void on_resize(int) {
  const int saved_errno = errno;
  g_resized = 1;
  wake();
  errno = saved_errno;
}

}  // namespace

void job_control_init() {
  if (g_wake[0] < 0 && pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    g_wake[0] = g_wake[1] = -1;
  }
  install(SIGTSTP, on_stop);
  install(SIGCONT, on_continue);
  install(SIGWINCH, on_resize);
}

int take_redraw() {
  int what = 0;
  if (g_continued) {
    g_continued = 0;
    what |= kContinued;
  }
  if (g_resized) {
    g_resized = 0;
    what |= kResized;
  }
  return what;
}

bool redraw_asked() { return g_continued != 0 || g_resized != 0; }

int wake_fd() { return g_wake[0]; }

void drain_wake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (::read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace dos
