// Ending the program with a status.
//
// DOS's exit flushed and closed every open stream and gave the status to
// the system. Here exit_program throws ProgramExit: unwinding flushes and
// closes every stream the program holds, and main gives the terminal back
// and returns the status. A test catches ProgramExit and goes on.
#pragma once

namespace dos {

struct ProgramExit {
  int status;
};

[[noreturn]] void exit_program(int status);

}  // namespace dos
