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
  // A transcript shows the last of these texts on one line of its own.
  dos::begin_live_line();
  std::optional<WaitLine> line;
  auto show = [&](const std::string& text) {
    line.reset();
    line.emplace(text);
    dos::live_line(text);
    dos::flush_frame();
  };
  show("Writing the changes into the disk image . . .");
  std::uint64_t shown = 0;
  const bool done = dos::commit_image_drives([&](std::uint64_t copied, std::uint64_t total) {
    // In tenths, so that the line changes a few times, not hundreds.
    const std::uint64_t percent = total == 0 ? 100 : copied * 100 / total / 10 * 10;
    if (percent == shown) return;
    shown = percent;
    show("Copying the disk image . . . " + std::to_string(percent) + " %");
  });
  if (done) show("The disk image holds the changes.");
  line.reset();
  dos::end_live_line();
  if (!done) fatal_exit(kFileError);
}

}  // namespace setupkit
