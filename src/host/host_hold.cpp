#include "host/host_hold.h"

#include <optional>
#include <string_view>

#include "core/fatal_exit.h"
#include "platform/files/directory.h"
#include "screen/lock_wait.h"

namespace setupkit {
namespace {

constexpr std::string_view kWaitText =
    "Waiting for another installation on this host to end . . .";

}  // namespace

void lock_host_directory(const HostLocation& location) {
  const std::optional<dos::Directory> again = open_host_directory(location);
  const std::optional<dos::Identity> held = dos::identity_of(g_host_directory);
  if (!again || !held || dos::identity_of(*again) != held) fatal_exit(kFileError);

  lock_or_wait(g_host_directory.fd(), kWaitText);
}

}  // namespace setupkit
