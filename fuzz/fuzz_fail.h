// How a fuzz target reports a broken promise: the message, then an abort,
// which libFuzzer takes as a finding.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}
