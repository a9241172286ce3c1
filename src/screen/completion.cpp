#include "screen/completion.h"

#include "platform/console.h"
#include "screen/screen.h"
#include "screen/texts.h"

void sp() {
  db(4, 1, "INSTALLATION COMPLETE!!!");
  dos::printf(
      "\nPrepare To Have Your Productivity Drastically Increased, Your Level Of");
  dos::printf(
      "\nFatigue Greatly Reduced, And Your Overall CADD Experience Made Much");
  dos::printf("\nEasier-- PREPARE TO BECOME SPOILED!!");
  dos::printf("\n\nPlease Run ACAD.EXE . . .");
  dos::printf("\nYou May Enter [0] At The ACAD Command Prompt");
  dos::printf("\nAt Any Time For The %s Help Menu.", company_name);
  dos::printf("\n\nThank You For Using %s Products And Services!", company_name);
  dos::printf(
      "\nYour ACAD.LSP Has Been Modified/Created.  From This Point Forward,");
  dos::printf("\nThe %s:%s Should Automatically Load.", company_name,
              product_name);
}
