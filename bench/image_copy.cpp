// The working copy of a disk image, as a run that writes to an image makes
// it: the image held for writing, its copy made beside it (a reflink where
// the file system makes one, else a full copy) and flushed to storage, then
// let go (removed). For bench/run, which times it.
//
// usage: setupkit_image_copy [--full] IMAGE
//   --full  refuses the reflink and the kernel's copy (which shares the
//           storage itself where the file system can), so that every byte
//           is read and written: the full copy where reflinks could be made.
// Exit status 0, or 1 with the reason on standard error.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "platform/images/held_image.h"
#include "platform/system/os.h"

namespace {

class NoReflinks : public dos::Os {
 public:
  int clone_file(int, int) override {
    errno = EOPNOTSUPP;
    return -1;
  }
  ssize_t copy_range(int, int, size_t) override {
    errno = ENOSYS;
    return -1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool full = false;
  int arg = 1;
  if (arg < argc && std::strcmp(argv[arg], "--full") == 0) {
    full = true;
    ++arg;
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: setupkit_image_copy [--full] IMAGE\n");
    return 1;
  }
  NoReflinks no_reflinks;
  if (full) dos::set_os(&no_reflinks);
  const std::string path = argv[arg];
  dos::ImageHoldResult result;
  std::optional<dos::HeldImage> image = dos::HeldImage::hold(path, true, &result);
  if (!image) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), result.why.c_str());
    return 1;
  }
  unsigned long steps = 0;
  std::string why;
  const std::optional<dos::WorkingCopy> copy =
      image->make_working_copy([&](std::uint64_t, std::uint64_t) { ++steps; }, &why);
  if (!copy) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), why.c_str());
    return 1;
  }
  return steps > 0 ? 0 : 1;
}
