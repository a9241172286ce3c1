/*
 * Swaps the break routine for a short tone and back; dk must run before ek, which restores what dk
 * saved.
 */
#include "driver/break_guard.h"

#include "driver/fatal.h"
#include "platform/tone.h"

dos::InterruptRoutine oldkbd = nullptr;

int cb() { me(kImproperInput); }

void nk() {
  dos::sound(3000);
  dos::delay(200);
  dos::nosound();
}

void dk() {
  oldkbd = dos::getvect(dos::kBreakInterrupt);
  dos::setvect(dos::kBreakInterrupt, nk);
}

void ek() { dos::setvect(dos::kBreakInterrupt, oldkbd); }
