#include "host/host_hold.h"

#include <optional>
#include <string>
#include <string_view>

#include "core/fatal_exit.h"
#include "platform/console.h"
#include "platform/directory.h"

namespace setupkit {
namespace {

constexpr std::string_view kWaitText =
    "Waiting for another installation on this host to end . . .";

// The lowest row that holds no text now, so the line covers nothing.
int free_row() {
  const dos::ScreenModel& screen = dos::console().screen();
  for (int row = dos::kRows; row >= 1; --row) {
    const std::string text = screen.row_text(row);
    if (text.find_first_not_of(' ') == std::string::npos) return row;
  }
  return dos::kRows;
}

void show_at(int column, int row, const std::string& text) {
  dos::gotoxy(column, row);
  dos::printf("%s", text);
}

}  // namespace

void lock_host_directory(const HostLocation& location) {
  const std::optional<dos::Directory> again = open_host_directory(location);
  const std::optional<dos::Identity> held = dos::identity_of(g_host_directory);
  if (!again || !held || dos::identity_of(*again) != held) fatal_exit(kFileError);

  const int fd = g_host_directory.fd();
  if (dos::lock_exclusively(fd, dos::LockWait::kNo) != dos::LockResult::kHeld) {
    return;
  }
  const int row = free_row();
  const int column = static_cast<int>(dos::kColumns - kWaitText.size()) / 2 + 1;
  show_at(column, row, std::string(kWaitText));
  dos::lock_exclusively(fd, dos::LockWait::kYes);
  show_at(column, row, std::string(kWaitText.size(), ' '));
}

}  // namespace setupkit
