// What runs cut short leave beside an image: working copies and stages.
#pragma once

#include <string>
#include <string_view>

#include "platform/files/directory.h"

namespace dos {

// The start of the hidden names of the copies and stages of the image
// `name`: ".~setupkit.<name>."; unpredictable_name adds 16 hex digits.
std::string leftover_prefix(std::string_view name);

// Whether `entry` is such a hidden name of the image `name`: the prefix,
// then exactly 16 lower-case hex digits (so that the leftovers of an image
// named "hdd.img.old" are never taken for those of "hdd.img").
bool is_leftover_of(std::string_view entry, std::string_view name);

// Removes the leftovers of the image `name` from `folder`: files and links
// as themselves, directories with all they hold, relative to descriptors
// and never through a link, never into another file system. What cannot
// be removed is left.
void remove_leftovers(const Directory& folder, std::string_view name);

// Removes directory `name` of `parent_fd` with all it holds, so: relative
// to descriptors, never through a link, never into another file system.
void remove_tree(int parent_fd, const std::string& name);

}  // namespace dos
