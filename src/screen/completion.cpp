/*
 * Prints the closing message below a framed box. Nothing is cleared here, so the screen must
 * already be blank and in its final colours.
 */
#include "screen/completion.h"

#include "platform/console/console.h"
#include "screen/screen.h"
#include "screen/texts.h"

namespace setupkit {

void show_completion_screen() {
  // The box leaves the cursor at the end of row 3. Each text therefore begins with its line break,
  // and the cursor stays behind the last one.
  draw_box(4, 1, "INSTALLATION COMPLETE!!!");
  dos::printf(
      "\nPrepare To Have Your Productivity Drastically Increased, Your Level Of");
  dos::printf(
      "\nFatigue Greatly Reduced, And Your Overall CADD Experience Made Much");
  dos::printf("\nEasier-- PREPARE TO BECOME SPOILED!!");
  // The second break leaves a blank row.
  dos::printf("\n\nPlease Run ACAD.EXE . . .");
  dos::printf("\nYou May Enter [0] At The ACAD Command Prompt");
  dos::printf("\nAt Any Time For The %s Help Menu.", kCompanyName);
  dos::printf("\n\nThank You For Using %s Products And Services!", kCompanyName);
  dos::printf(
      "\nYour ACAD.LSP Has Been Modified/Created.  From This Point Forward,");
  dos::printf("\nThe %s:%s Should Automatically Load.", kCompanyName,
              kProductName);
}

}  // namespace setupkit
