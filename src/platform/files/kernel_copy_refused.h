// The errors with which the kernel declines to copy between two files.
#pragma once

#include <cerrno>

namespace dos {

// True for an error of copy_file_range that only says the kernel will not
// copy between these two files itself; reading and writing still can.
inline bool kernel_copy_refused(int error) {
  switch (error) {
    case ENOSYS:
    case EXDEV:
    case EINVAL:
    case EOPNOTSUPP:
#if ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
    case EBADF:
    case EPERM:
    case ETXTBSY:
    case EOVERFLOW:
      return true;
    default:
      return false;
  }
}

}  // namespace dos
