#include "core/host_location.h"

namespace setupkit {

bool g_product_dir_present = false;

}  // namespace setupkit
