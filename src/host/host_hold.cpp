/*
 * Opens the host directory from its drive and directory parts, and before installation opens it
 * again to prove that the path still leads to the directory already held, then locks that held
 * directory.
 */
#include "host/host_hold.h"

#include <string>
#include <string_view>

#include "core/fatal_exit.h"
#include "platform/files/directory.h"
#include "platform/files/path_parts.h"
#include "platform/system/failure.h"
#include "screen/lock_wait.h"

namespace setupkit {
namespace {

constexpr std::string_view kWaitText =
    "Waiting for another installation on this host to end . . .";

}  // namespace

std::optional<dos::Directory> open_host_directory(const HostLocation& location) {
  std::string path;
  dos::fnmerge(&path, location.drive.c_str(), location.dir.c_str(), "", "");
  return dos::open_directory(path);
}

void lock_host_directory(const HostLocation& location, const dos::Directory& host) {
  const std::optional<dos::Directory> again = open_host_directory(location);
  const std::optional<dos::Identity> held = dos::identity_of(host);
  // The failed open has already recorded its own reason.
  if (!again) fatal_exit(kFileError);
  // Identity is device and inode, so another directory put under the same path is caught; a held
  // directory whose identity cannot be read is refused too.
  if (!held || dos::identity_of(*again) != held) {
    dos::record_failure_text(again->dos_path_of(""), again->host_path_of(""),
                             "is no longer the directory that was verified");
    fatal_exit(kFileError);
  }

  // A break or the limit ends the wait before anything is written: as a
  // break in the dialog does.
  if (lock_or_wait(host.fd(), kWaitText, host.dos_path(), host.host_path()) !=
      LockWaitEnd::kTaken) {
    fatal_exit(kImproperInput);
  }
}

}  // namespace setupkit
