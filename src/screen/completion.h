// The completion screen of a successful run.
#pragma once

namespace setupkit {

void show_completion_screen();  // DOS: sp

}  // namespace setupkit
