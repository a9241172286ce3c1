// In the tests, a trouble of the pseudo-terminal harness fails the test
// that is running.
#include <gtest/gtest.h>

#include <string>

#include "harness/pty_run.h"

namespace {

void fail_the_test(const std::string& what) { ADD_FAILURE() << what; }

const bool g_installed = (harness::set_trouble_handler(fail_the_test), true);

}  // namespace
