// SQL values converted from a partner's data representation through the RPC layer.
#include <cstring>

#include "qlbcore/sql1.h"
#include "qlbcore/sqlda.h"
#include "qrp/qrp.h"

namespace {

// Element codes of QRPR1_ConvertArray.
constexpr uint32_t kBytes = 1;
constexpr uint32_t kCharacters = 2;
constexpr uint32_t kInteger16 = 5;
constexpr uint32_t kInteger32 = 7;
constexpr uint32_t kFloat4 = 11;
constexpr uint32_t kFloat8 = 12;

struct Elements {
  uint32_t code = 0;  // 0: not converted
  uint32_t count = 0;
};

// How a value of this type and length is handed to the RPC layer. A terminated string is
// converted as characters up to and including its terminator, never past its length.
Elements ElementsOf(int32_t sqlType, const unsigned char* value, uint32_t length) {
  switch (sqlType) {
    case 0:
    case 3:
      return {kBytes, length};
    case 2:
    case 500:
    case 501:
      return {kInteger16, length / 2};
    case 4:
    case 456:
    case 457:
    case 496:
    case 497:
    case 1006:
    case 1007:
      return {kInteger32, length / 4};
    case 448:
    case 449:
    case 452:
    case 453:
      return {kCharacters, length};
    case 460:
    case 461: {
      const void* end = std::memchr(value, 0, length);
      const uint32_t count =
          end != nullptr ? static_cast<uint32_t>(static_cast<const unsigned char*>(end) - value) + 1
                         : length;
      return {kCharacters, count};
    }
    case 480:
    case 481:
    case 1000:
    case 1001:
      if (length == 4) return {kFloat4, 1};
      if (length == 8) return {kFloat8, 1};
      return {};
    default:
      return {};
  }
}

}  // namespace

extern "C" {

uint32_t SQL1_LocalRepresentation(void) {
  void** block = _ctx1ab != nullptr ? static_cast<void**>(*_ctx1ab) : nullptr;
  if (block != nullptr && block[SQL1_SLOT_LOCAL_REPRESENTATION] != nullptr)
    return *static_cast<const uint32_t*>(block[SQL1_SLOT_LOCAL_REPRESENTATION]);
  return QRPR1_StaticData()->drep;
}

unsigned char* qlbconv(uint32_t partnerRepresentation, int32_t sqlType, unsigned char* value,
                       uint32_t length) {
  const Elements elements = ElementsOf(sqlType, value, length);
  if (elements.code == 0) return nullptr;
  if (elements.count > 0)
    QRPR1_ConvertArray(partnerRepresentation, elements.code, value, value, elements.count);
  return value;
}

int32_t translate_input_output(uint32_t partnerRepresentation, int32_t sqlType,
                               unsigned char* destination, uint32_t length,
                               const unsigned char** source) {
  const unsigned char* from = *source;
  const Elements elements = ElementsOf(sqlType, from, length);
  if (elements.code == 0) {
    std::memmove(destination, from, length);
    *source = from + length;
    return 0;
  }
  if (elements.count == 0) return 0;
  const uint8_t* end =
      QRPR1_ConvertArray(partnerRepresentation, elements.code, from, destination, elements.count);
  *source = from + (end - destination);
  return 0;
}

}  // extern "C"
