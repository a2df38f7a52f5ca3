// CONVERT over QLCTEXT's converters, and the common service verb entry.
#include "convert.h"

#include <cstring>
#include <vector>

#include "blocks.h"
#include "qlctext/nls2.h"
#include "wappc/wappc.h"

namespace wappc {
namespace {

constexpr uint32_t kEbcdic = 37;
constexpr uint32_t kAscii = 1208;  // UTF-8: the sets hold only ASCII characters

bool InSet(unsigned char c, uint8_t set) {
  if (c == 0 || c == ' ') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  if (set == kSetA) return c == '$' || c == '#' || c == '@' || c == '.';
  return c > 0x20 && c < 0x7F;
}

bool Translate(uint32_t to, uint32_t from, const uint8_t* in, uint8_t* out, size_t length) {
  int32_t consumed = 0;
  int32_t status = 0;
  const int32_t written = NLS2_TranslateString(
      to, reinterpret_cast<char*>(out), static_cast<int32_t>(length), from,
      reinterpret_cast<const char*>(in), static_cast<int32_t>(length), &consumed, 0, &status);
  return status <= 0 && written == static_cast<int32_t>(length) &&  // negative: a warning
         consumed == static_cast<int32_t>(length);
}

}  // namespace

bool Convert(uint8_t direction, uint8_t set, uint8_t* bytes, size_t length) {
  if (direction > kToAscii || set > kSetA) return false;
  if (length == 0) return true;
  std::vector<uint8_t> out(length);
  if (direction == kToEbcdic) {
    for (size_t i = 0; i < length; ++i)
      if (!InSet(bytes[i], set)) return false;
    if (!Translate(kEbcdic, kAscii, bytes, out.data(), length)) return false;
  } else {
    if (!Translate(kAscii, kEbcdic, bytes, out.data(), length)) return false;
    for (size_t i = 0; i < length; ++i)
      if (!InSet(out[i], set)) return false;
  }
  memcpy(bytes, out.data(), length);
  return true;
}

bool ToAscii(std::string& text, uint8_t set) {
  return Convert(kToAscii, set, reinterpret_cast<uint8_t*>(text.data()), text.size());
}

bool ToEbcdic(std::string& text, uint8_t set) {
  return Convert(kToEbcdic, set, reinterpret_cast<uint8_t*>(text.data()), text.size());
}

}  // namespace wappc

extern "C" int WinCSVStartup(uint16_t version, WAPPCDATA* data) {
  if (data != nullptr) {
    data->wVersion = 0x0001;
    memset(data->szDescription, 0, sizeof data->szDescription);
    strncpy(data->szDescription, "Quendal common service verbs", sizeof data->szDescription - 1);
  }
  return (version & 0xFF) < 1 ? 0xF001 : 0;
}

extern "C" int WinCSVCleanup(void) { return 0; }

extern "C" void ACSSVC_C(void* verb) {
  auto* block = static_cast<uint8_t*>(verb);
  if (wappc::VerbOf(block) != wappc::kConvert) {
    wappc::SetReturn(block, AP_PARAMETER_CHECK, AP_BAD_VERB);
    return;
  }
  const wappc::ConvertRequest request = wappc::ReadConvert(block);
  auto* source = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(request.source));
  auto* target = reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(request.target));
  if (source == nullptr || target == nullptr) {
    wappc::SetReturn(block, AP_PARAMETER_CHECK, AP_BAD_LENGTH);
    return;
  }
  std::vector<uint8_t> bytes(source, source + request.length);
  if (!wappc::Convert(request.direction, request.set, bytes.data(), bytes.size())) {
    wappc::SetReturn(block, AP_PARAMETER_CHECK, AP_BAD_NAME);
    return;
  }
  memcpy(target, bytes.data(), bytes.size());
  wappc::SetReturn(block, AP_OK, 0);
}
