#include "svcwhsource/source_kinds.h"

namespace svcwhsource {

const SourceKind* SourceKindOf(int kind) {
  switch (kind) {
    case 1:
      return &kQuarbaseSource;
    case 2:
      return &kSqlServerSource;
    case 3:
      return &kOracleSource;
    case 4:
      return &kOdbcSource;
    default:
      return nullptr;
  }
}

}  // namespace svcwhsource
