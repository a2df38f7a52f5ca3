// The provider's saved provider type.
#include <atomic>
#include <cstdint>

#include "manager_life.h"
#include "qavsnmp/provider.h"

namespace qavsnmp {

namespace {

std::atomic<int32_t> saved_type{-1};

}  // namespace

void SaveProviderType(int32_t type) { saved_type = type; }
int32_t SavedProviderType() { return saved_type.load(); }

}  // namespace qavsnmp
