// The national-language types of descriptor entries, as the request's code page sees them.
#include "qlbcore/request.h"

namespace qlbcore {

bool IsUtf8Type(uint16_t type) {
  return type >= 1018 && type <= 1023 && type != 1020 && type != 1021;
}

uint16_t MappedType(uint16_t serverType, int32_t codePage, uint32_t nlsFlags) {
  if (!IsUtf8Type(serverType)) return serverType;
  const uint16_t nullable = serverType & 1U;
  const bool fixed = serverType >= 1022;
  if (codePage == 0 && (nlsFlags & SQL1_NLS_CODE_PAGE_NONE) != 0)
    return static_cast<uint16_t>((fixed ? SQL1_TYPE_CHAR : SQL1_TYPE_VARCHAR) + nullable);
  if (codePage == NLS2_UTF_8) return serverType;
  return static_cast<uint16_t>((fixed ? SQL1_TYPE_NLS_CHAR : SQL1_TYPE_NLS_VARCHAR) + nullable);
}

}  // namespace qlbcore
