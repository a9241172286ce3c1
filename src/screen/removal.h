// The screens of an uninstallation.
#pragma once

namespace setupkit {

// One line of the removal's progress below what the screen shows, in the
// installer's style ("Removing KEYPILOT from the startup files . . .").
void show_removal_step(const char* text);

// The closing screen, on the screen that clear_normal_screen left: the box
// "KEYPILOT REMOVED" at (4, 1) and what the user should know; `all_gone`
// false when some startup file still loads the add-on.
void show_removal_screen(bool all_gone);

}  // namespace setupkit
