// What a break (Ctrl-C, Ctrl-Break) does in each phase of a run.
//
// Dialog phase: on_dialog_break ends the run through fatal_exit with code 1.
// Installation phase: sound_break_tone sounds a 3000 Hz tone for 200 ms and
// the interrupted work goes on unchanged.
#pragma once

#include "core/fatal_exit.h"
#include "platform/console/brk.h"
#include "platform/console/tone.h"

namespace setupkit {

// The break routine in force when begin_installation_breaks ran: the dialog
// phase's handling.
inline dos::InterruptRoutine g_dialog_break_routine = nullptr;  // DOS: oldkbd

// The dialog phase's break routine; never returns.
inline int on_dialog_break() { fatal_exit(kImproperInput); }  // DOS: cb

// The installation phase's break routine; runs inside the signal handler
// and touches nothing but the speaker and its own timing.
inline void sound_break_tone() {  // DOS: nk
  dos::sound(3000);
  dos::delay(200);
  dos::nosound();
}

// Saves the routine in force in g_dialog_break_routine and installs
// sound_break_tone.
inline void begin_installation_breaks() {  // DOS: dk
  g_dialog_break_routine = dos::getvect(dos::kBreakInterrupt);
  dos::setvect(dos::kBreakInterrupt, sound_break_tone);
}

// Installs the routine held in g_dialog_break_routine again.
inline void end_installation_breaks() {  // DOS: ek
  dos::setvect(dos::kBreakInterrupt, g_dialog_break_routine);
}

}  // namespace setupkit
