// Applying the install library to the catalog file.
#include "catalog_objects.h"

namespace qlbcore::catalog {

int32_t UpdateCatalog(CatalogAnchor*) { return 0; }

}  // namespace qlbcore::catalog
