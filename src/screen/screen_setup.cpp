/*
 * Clears the screen to one of two colour schemes; the mode, window and colours are set first
 * because clrscr fills the window with the colours in force.
 */
#include "platform/console/console.h"
#include "screen/screen.h"

namespace setupkit {

namespace {

constexpr int kYellow = 14;
constexpr int kBlue = 1;
constexpr int kLightGrey = 7;
constexpr int kBlack = 0;

void set_up_screen(int foreground, int background) {
  dos::textmode(dos::C80);
  dos::window(1, 1, 80, 25);
  dos::textcolor(foreground);
  dos::textbackground(background);
  dos::clrscr();
}

}  // namespace

void clear_installer_screen() { set_up_screen(kYellow, kBlue); }

void clear_normal_screen() { set_up_screen(kLightGrey, kBlack); }

}  // namespace setupkit
