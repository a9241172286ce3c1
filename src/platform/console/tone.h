// The PC speaker and timing: sound, nosound, delay.
//
// On a Linux console that can make a tone, sound drives its speaker
// (KIOCSOUND); elsewhere it writes the terminal bell (BEL) straight to the
// terminal. All three are async-signal-safe.
#pragma once

namespace dos {

void sound(unsigned frequency);
void nosound();
void delay(unsigned milliseconds);

// Picks the tone's device: `terminal_fd` (-1 for none) is where the bell
// goes and where the speaker is tried. Called once at start-up.
void tone_init(int terminal_fd);

}  // namespace dos
