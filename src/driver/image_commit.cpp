#include "driver/image_commit.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/fatal_exit.h"
#include "platform/console/console.h"
#include "platform/images/image_drives.h"
#include "screen/wait_line.h"

namespace setupkit {

void commit_images() {
  if (!dos::image_drives_held_for_writing()) return;
  std::optional<WaitLine> line;
  line.emplace("Writing the changes into the disk image . . .");
  dos::flush_frame();
  std::uint64_t shown = 0;
  const bool done = dos::commit_image_drives([&](std::uint64_t copied, std::uint64_t total) {
    // In tenths, so that a transcript gets a few words, not hundreds.
    const std::uint64_t percent = total == 0 ? 100 : copied * 100 / total / 10 * 10;
    if (percent == shown) return;
    shown = percent;
    line.reset();
    line.emplace("Copying the disk image . . . " + std::to_string(percent) + " %");
    dos::flush_frame();
  });
  line.reset();
  if (!done) fatal_exit(kFileError);
}

}  // namespace setupkit
