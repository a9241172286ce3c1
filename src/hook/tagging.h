// The tagging of every host startup file.
#pragma once

#include <cstdint>

#include "driver/installer.h"

// Tags every startup file of the host tree, or creates one.
void fix_lsp(const host_location& location);
// Tags the startup files in and below `directory` (ending in a separator);
// returns how many it found, tagged ones included.
std::int16_t find_and_tag_lsp(const char* directory,
                              const host_location& location);
// Tags one startup file unless it carries the tag marker.
void modify_lsp(const char* path, const host_location& location);
