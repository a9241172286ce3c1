// Job control and resizes of the terminal.
//
// Ctrl-Z (SIGTSTP) gives the terminal back as it was found (its modes; on
// a screen the default attributes and the cursor shown at the start of the
// line after the last text) and then stops the process, as the default
// action would. On SIGCONT the run's modes come back and the console is to
// be drawn again; a resize (SIGWINCH) asks for the same. The handlers only
// do what is safe in a handler; the drawing is done on the main flow, by
// the next console operation, or at once by a read waiting for keys, which
// the wake descriptor wakes up.
#pragma once

namespace dos {

// Installs the handlers (with SA_RESTART: the interrupted work goes on).
void job_control_init();

// What happened since the last call, once: kContinued after a stop (the
// shell has had the terminal), kResized after a resize; 0 for nothing.
// Either way everything is to be drawn again.
constexpr int kContinued = 1;
constexpr int kResized = 2;
int take_redraw();
// True while a stop or a resize waits to be drawn again (nothing taken).
bool redraw_asked();

// Readable after each stop or resize; -1 before job_control_init.
int wake_fd();
// Empties the wake descriptor.
void drain_wake();

}  // namespace dos
