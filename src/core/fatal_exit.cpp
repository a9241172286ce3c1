/*
 * Ends a run that cannot go on: it wipes the screen, prints the text that belongs to the code and
 * leaves with status 1, so a caller needs no error path after the call.
 */
#include "core/fatal_exit.h"

#include "platform/console/console.h"
#include "platform/system/program_exit.h"
#include "screen/screen.h"
#include "screen/texts.h"

namespace setupkit {

void fatal_exit(MessageCode code) {
  clear_normal_screen();
  // There is no default case: a value outside the four codes prints nothing, but still reaches the
  // exit below.
  switch (code) {
    case kImproperInput:
      dos::printf("\n\n   Improper Input Found!  Exiting . . . \n");
      break;
    case kHostNotFound:
      dos::printf("\n\n   ACAD.EXE Not Found!  Exiting . . . \n");
      break;
    case kSourceNotFound:
      dos::printf("\n\n\tSource Files Not Found.  Please Run SETUPKIT.EXE");
      dos::printf("\n\tFrom the Directory In Which It Is Located.");
      dos::printf("\n\n\tExample:  If Source Files Are In A: Drive...");
      dos::printf("\n\t          Log to A: and Enter SETUPKIT.EXE\n\n");
      break;
    case kFileError:
      dos::printf(
          "\n\n  Unable To Open/Read/Write Appropriate File.  Exiting . . . \n");
      dos::printf("\n  Be Sure Files Reside In a Readable/Writable Directory.");
      dos::printf("\n  NOTE: This Version Of %s:%s", kCompanyName, kProductName);
      dos::printf("\n  Is Only For R12/386 Version Of ACAD.EXE.\n");
      break;
  }
  // Must come before exit_program, which does not return; otherwise a cursor hidden earlier would
  // not be restored here.
  dos::_setcursortype(dos::_NORMALCURSOR);
  dos::exit_program(1);
}

}  // namespace setupkit
