// What a break (Ctrl-C, Ctrl-Break) does in each phase of a run.
//
// Dialog phase: cb ends the run through me with code 1. Installation
// phase: nk sounds a 3000 Hz tone for 200 ms and the interrupted work goes
// on unchanged.
#pragma once

#include "platform/brk.h"

// The break routine in force when dk ran: the dialog phase's handling.
extern dos::InterruptRoutine oldkbd;

// The dialog phase's break routine; never returns.
int cb();
// The installation phase's break routine; runs inside the signal handler
// and touches nothing but the speaker and its own timing.
void nk();
// Saves the routine in force in oldkbd and installs nk.
void dk();
// Installs the routine held in oldkbd again.
void ek();
