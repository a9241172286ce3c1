#include "host/host_hold.h"

#include <optional>
#include <string_view>

#include "core/fatal_exit.h"
#include "platform/files/directory.h"
#include "platform/system/failure.h"
#include "screen/lock_wait.h"

namespace setupkit {
namespace {

constexpr std::string_view kWaitText =
    "Waiting for another installation on this host to end . . .";

}  // namespace

void lock_host_directory(const HostLocation& location) {
  const std::optional<dos::Directory> again = open_host_directory(location);
  const std::optional<dos::Identity> held = dos::identity_of(g_host_directory);
  if (!again) fatal_exit(kFileError);
  if (!held || dos::identity_of(*again) != held) {
    dos::record_failure_text(again->dos_path_of(""), again->host_path_of(""),
                             "is no longer the directory that was verified");
    fatal_exit(kFileError);
  }

  lock_or_wait(g_host_directory.fd(), kWaitText);
}

}  // namespace setupkit
