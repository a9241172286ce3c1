#include "core/host_location.h"

namespace setupkit {

bool g_product_dir_present = false;
dos::Directory g_host_directory;

}  // namespace setupkit
