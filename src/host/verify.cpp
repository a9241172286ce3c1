#include "host/verify.h"

#include <cstdint>
#include <string>

#include "driver/fatal.h"
#include "driver/names.h"
#include "driver/paths.h"
#include "host/host_hold.h"

namespace {

// A host file or directory that a supported installation holds, and the
// message code when it is missing.
struct HostEntry {
  const char* name;
  const char* ext;
  bool directory;
  std::int16_t code;
};

}  // namespace

void frf(const host_location& location) {
  const HostEntry required[] = {
      {sc1, sc5, false, kHostNotFound},
      {sc3, sc4, false, kHostNotFound},
      {sc19, sc4, false, kHostNotFound},
      {sc20, "", true, kFileError},
      {sc15, sc8, false, kFileError},
  };
  const char* drive = location.drive.c_str();
  const char* dir = location.dir.c_str();
  std::string path;
  for (const HostEntry& entry : required) {
    fnmerge(&path, drive, dir, entry.name, entry.ext);
    const int found = entry.directory ? ds(path.c_str()) : fs(path.c_str(), 0);
    if (found != 1) me(entry.code);
  }
  hold_host_directory(location);
  fnmerge(&path, drive, dir, sc13, "");
  if (ds(path.c_str()) == 1) dir_present = 1;
}
