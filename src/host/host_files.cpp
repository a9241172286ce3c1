/*
 * Builds the host-file table afresh on each call; the first three entries carry kHostNotFound, the
 * support directory and the parameter file kFileError.
 */
#include "host/host_files.h"

#include "core/names.h"

namespace setupkit {

std::array<HostFile, 5> host_files() {
  return {{
      {names::host_program, names::program_ext, false, kHostNotFound},
      {names::host_overlay, names::overlay_ext, false, kHostNotFound},
      {names::host_large_overlay, names::overlay_ext, false, kHostNotFound},
      {names::support_dir, "", true, kFileError},
      {names::host_parameters, names::parameters_ext, false, kFileError},
  }};
}

}  // namespace setupkit
