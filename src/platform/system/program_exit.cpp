/*
 * Turns a request to end into an exception carrying the status unchanged.
 */
#include "platform/system/program_exit.h"

namespace dos {

void exit_program(int status) { throw ProgramExit{status}; }

}  // namespace dos
