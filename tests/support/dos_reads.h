// What DOS must read after an installation, checked by DOSBox on the
// drives of a session: the add-on where the startup block looks for it,
// and the block at the end of every startup file as TYPE reads it.
#pragma once

#include <string>
#include <vector>

#include "support/dosbox.h"

// Every backslash written twice, as the block's string literals hold a path.
std::string doubled(const std::string& path);

// Runs the session with the checks added: the add-on at `addon` (the DOS
// path that every block names) with the distribution's bytes, the help
// file beside it, and each of `startup_files` ending, as TYPE reads it,
// with the block, once. The session's out_drive is a folder drive.
void expect_dos_reads(dosbox::Session session, const std::string& addon,
                      const std::vector<std::string>& startup_files);
