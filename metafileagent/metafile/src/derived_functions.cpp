// The values of derived attributes that apply a function of the table to an operand.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "model_support.h"
#include "qfn/safety.h"
#include "xdpudp/addresses.h"
#include "xdpudp/derived.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/time_string.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB derived_trace = {"derived_functions", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kCacheTextSize = 256;  // address and name, terminator included
constexpr size_t kUtcTimeSize = 4;

// The last address resolved to a name, shared by every source.
struct AddressNameCache {
  std::mutex lock;
  std::string address;
  std::string name;
};
AddressNameCache& TheAddressNameCache() {
  static AddressNameCache cache;
  return cache;
}

int FunctionIndex(const void* operand) {
  for (int i = 0; i < QAVP_DERIVE_FUNCTIONS; ++i)
    if (operand == QAVP_DeriveFunction(i)) return i;
  return -1;
}

void StoreResult(AttributeEntry* attribute, std::string_view result) {
  size_t length =
      std::min(result.size(), static_cast<size_t>(std::max(0, attribute->MaxAttrValueSize)));
  memcpy(attribute->AttrValue, result.data(), length);
  attribute->AttrValue[length] = '\0';
  attribute->ActualAttrValueSize = static_cast<int32_t>(length);
}

std::optional<std::string> TakeStamp(char* stamp) {
  if (stamp == nullptr) return std::nullopt;
  std::string result = stamp;
  QAV0_FreeStorage(&stamp);
  return result;
}

std::string AddressToName(std::string_view input) {
  size_t begin = input.find_first_not_of(" /");
  std::string_view text =
      begin == std::string_view::npos ? std::string_view() : input.substr(begin);
  text = text.substr(0, text.find('/'));
  if (text.empty() || !(isdigit(static_cast<unsigned char>(text[0])) || text[0] == ':'))
    return std::string(text);  // a host name already
  std::string address(text);
  // Longer texts than the cache holds are resolved every time.
  bool cacheable = address.size() < kCacheTextSize;
  AddressNameCache& cache = TheAddressNameCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cacheable && !cache.address.empty() && cache.address == address) return cache.name;
  char* resolved = QAV0_ResolveAddressToName(address.c_str());
  std::string name = resolved != nullptr ? resolved : address;
  QAV0_FreeStorage(&resolved);
  if (name == address) return address;  // no name: the cache stays as it was
  if (cacheable) {
    cache.address = address;
    cache.name = name.substr(0, kCacheTextSize - 1);
  }
  return name;
}

// The value of the hexadecimal field at [at, at + size) of text, 0 when it is not there.
int HexField(std::string_view text, size_t at, size_t size) {
  if (at >= text.size()) return 0;
  std::string field(text.substr(at, size));
  return static_cast<int>(strtol(field.c_str(), nullptr, 16));
}

std::string NetwareTimeText(std::string_view input) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, hours = 0;
  char zone = ' ';
  if (input.size() > 7) {
    year = HexField(input, 0, 4);
    month = HexField(input, 4, 2);
    day = HexField(input, 6, 2);
  }
  if (input.size() > 13) {
    hour = HexField(input, 8, 2);
    minute = HexField(input, 10, 2);
    second = HexField(input, 12, 2);
  }
  if (input.size() > 16) {
    zone = static_cast<char>(HexField(input, 16, 2));
    hours = HexField(input, 18, 2);
  }
  char text[64];
  if (zone != ' ')
    snprintf(text, sizeof text, "%4.4d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d %c%d", year, month, day, hour,
             minute, second, zone, hours);
  else if (hour != 0 || minute != 0 || second != 0)
    snprintf(text, sizeof text, "%4.4d/%2.2d/%2.2d %2.2d:%2.2d:%2.2d", year, month, day, hour,
             minute, second);
  else
    snprintf(text, sizeof text, "%4.4d/%2.2d/%2.2d", year, month, day);
  return text;
}

std::optional<std::string> UtcTimeStamp(std::string_view input, bool local) {
  if (input.size() != kUtcTimeSize) {
    MODEL_ERROR(derived_trace,
                "Input time integer size %d invalid. Time integer size should be %d\n",
                static_cast<int>(input.size()), static_cast<int>(kUtcTimeSize));
    return std::nullopt;
  }
  int32_t seconds = 0;
  memcpy(&seconds, input.data(), sizeof seconds);
  time_t clock = seconds;
  struct tm parts = {};
  if ((local ? localtime_r(&clock, &parts) : gmtime_r(&clock, &parts)) == nullptr)
    return std::nullopt;
  char text[64];
  snprintf(text, sizeof text, "%3.3d%2.2d%2.2d%2.2d%2.2d%2.2d000", parts.tm_year, parts.tm_mon + 1,
           parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return std::string(text);
}

std::string EnvironmentValue(AttributeEntry* attribute, SourceEntry* source, const char* name) {
  const char* value = nullptr;
  if (source != nullptr && source->SourceType == 'P' && source->ScriptMonitorEntry != nullptr)
    for (EnvFileData* entry = source->ScriptMonitorEntry->pEnv; entry != nullptr;
         entry = entry->pNext)
      if (entry->pName != nullptr && strcmp(entry->pName, name) == 0) {
        value = entry->pValue;
        break;
      }
  if (value == nullptr || *value == '\0') value = QAV0_GetEnv(name, nullptr);
  if (value == nullptr || *value == '\0')
    return attribute->AttrDefault != nullptr ? attribute->AttrDefault : " ";
  // Rows go to the server: a secret's value stays here.
  if (qfn::IsSecretName(name)) return qfn::MaskSecret(value);
  return value;
}

std::optional<std::string> HexTimeStamp(const std::string& input) {
  std::string_view digits(input);
  if (!digits.empty() && (digits[0] == '(' || digits[0] == '+')) digits.remove_prefix(1);
  std::string number = "0X" + std::string(digits.substr(0, 8));
  time_t clock = static_cast<time_t>(strtoul(number.c_str(), nullptr, 16));
  char stamp[32] = {};
  if (QAV0_ConvertTimeToQuendalTime(&clock, stamp) == nullptr || stamp[0] == '\0') {
    MODEL_ERROR(derived_trace, "*** Unable to convert input time <%s> <%ld> to Sarvik time\n",
                input.c_str(), static_cast<long>(clock));
    return std::nullopt;
  }
  return std::string(stamp);
}

}  // namespace

void QAVP_PerformDeriveAttrFunction(DP_Anchor* /*anchor*/, AttributeEntry* attribute,
                                    SourceEntry* source) {
  if (attribute == nullptr) return;
  int index = FunctionIndex(attribute->AttrOper1);
  if (index < 0) return;
  std::string input;
  if (index == QAVP_FN_GETENVVALUE) {
    if (attribute->AttrOper2 != nullptr) input = static_cast<const char*>(attribute->AttrOper2);
  } else if (attribute->AttrOper2 != nullptr) {
    auto* operand = static_cast<const AttributeEntry*>(attribute->AttrOper2);
    size_t size =
        static_cast<size_t>(std::clamp(operand->ActualAttrValueSize, 0, operand->MaxAttrValueSize));
    input.assign(operand->AttrValue, size);
    input.erase(0, input.find_first_not_of(' ') == std::string::npos
                       ? input.size()
                       : input.find_first_not_of(' '));
  }
  if (input.empty()) {
    MODEL_ERROR(derived_trace, "*** No input provided for FunctionIndex %d\n", index);
    return;
  }
  std::optional<std::string> result;
  switch (index) {
    case QAVP_FN_QUENDALTIMESTAMP:
    case QAVP_FN_SARVIKTIMESTAMP:
      result = TakeStamp(QAV0_StringToQuendalTime(input.c_str()));
      break;
    case QAVP_FN_IPADDRESSTONAME:
      result = AddressToName(input);
      break;
    case QAVP_FN_NETWARETIMETOTEXT:
      result = NetwareTimeText(input);
      break;
    case QAVP_FN_UTCTOLOCALTIME:
    case QAVP_FN_UTCTOGMT:
      result = UtcTimeStamp(input, index == QAVP_FN_UTCTOLOCALTIME);
      break;
    case QAVP_FN_GETENVVALUE:
      result = EnvironmentValue(attribute, source, input.c_str());
      break;
    case QAVP_FN_SARVIKLOGTIME:
      result = HexTimeStamp(input);
      break;
    default:
      MODEL_ERROR(derived_trace, "*****Error: Unknown derived attribute function value: %d\n",
                  index);
      break;
  }
  if (result) StoreResult(attribute, *result);
}
