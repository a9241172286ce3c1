// Looks at the product below the host directory that change nothing: what
// a verification finds there, and what an installation would do.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "install/product.h"
#include "platform/files/directory.h"

namespace setupkit {

// One product entry as a look finds it, named as a DOS path and as the
// path of this system it stands for.
struct ProductEntry {
  enum class Found {
    kPresent,      // a directory; a whole regular file (no distribution to compare)
    kSame,         // a file holding the distribution's bytes
    kDiffers,      // a file holding other bytes
    kMissing,
    kUnusable,     // a link, a special or hard-linked file, unreadable: `reason`
  };
  std::string dos_path;
  std::string host_path;
  Found found = Found::kMissing;
  std::string reason;
};

// The product directory, then its files in the order the installation
// copies them.
struct ProductLook {
  ProductEntry directory;
  std::vector<ProductEntry> files;
};

// The current directory when it holds the distribution files, as the
// installation finds them; nullopt (nothing recorded as a failure) when it
// does not.
std::optional<Distribution> look_for_distribution();

// What the held `host` directory holds of the product, each file compared
// byte for byte with the distribution's when `distribution` is given.
ProductLook look_at_product(const dos::Directory& host,
                            const Distribution* distribution);

// What the installation would do with one product entry.
struct ProductStep {
  enum class Action {
    kCreate,     // the directory would be made
    kUse,        // the directory is there and takes new entries
    kCopy,       // the file would be copied
    kUnchanged,  // the file holds the distribution's bytes already
    kBlocked,    // the installation would stop here: `reason`
  };
  std::string dos_path;
  std::string host_path;
  Action action = Action::kBlocked;
  std::string reason;
};

// The installation's product steps, checked without writing: the product
// directory can be made or takes new files, each product file can be
// replaced (not a link, a special or hard-linked file). `bytes` is what
// the copies would take on the file system of `room_dir`, whole blocks
// counted.
struct ProductPlan {
  ProductStep directory;
  std::vector<ProductStep> files;
  unsigned long long bytes = 0;
  std::optional<dos::Directory> product;  // the product directory, when there
};
ProductPlan plan_product_files(const dos::Directory& host,
                               const Distribution& distribution);

}  // namespace setupkit
