// One VarBind of an agent's answer into an attribute value, by the value's tag, always
// within the attribute's maximum length.
#include <arpa/inet.h>
#include <unicode/ustring.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "snmp_trace.h"
#include "xdpudp/attribute_values.h"
#include "xdpudp/ber.h"
#include "xdpudp/model.h"
#include "xdpudp/snmp_mib_table.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB values_trace = {"mib_values", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kObjectIdentifier = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kIpAddress = 0x40;
constexpr uint8_t kCounter32 = 0x41;
constexpr uint8_t kGauge32 = 0x42;
constexpr uint8_t kTimeTicks = 0x43;

bool IsRateType(char type) { return type == '?' || type == '%' || type == '#'; }

// The text stored as it stands, cut to the attribute's maximum length.
int StoreText(AttributeEntry* attribute, const char* text, size_t length) {
  const size_t limit =
      static_cast<size_t>(attribute->MaxAttrValueSize > 0 ? attribute->MaxAttrValueSize : 0);
  if (length > limit) length = limit;
  memcpy(attribute->AttrValue, text, length);
  attribute->AttrValue[length] = '\0';
  attribute->ActualAttrValueSize = static_cast<int32_t>(length);
  return length > 0 ? 1 : 0;
}

int StoreEmpty(AttributeEntry* attribute) {
  attribute->AttrValue[0] = '\0';
  attribute->ActualAttrValueSize = 0;
  return 0;
}

int StoreNumber(SourceEntry* source, AttributeEntry* attribute, uint8_t tag, const uint8_t* content,
                int32_t length, const char* instance) {
  // Leading zero octets go while more than four remain (a Counter32 of 2^31 and above).
  while (length > 4 && content[0] == 0) {
    ++content;
    --length;
  }
  if (length > 4 || length < 1) return 0;
  uint32_t raw = 0;
  for (int32_t i = 0; i < length; ++i) raw = (raw << 8) | content[i];
  const bool negative = tag == kInteger && (content[0] & 0x80) != 0 && attribute->UnsignedInt == 0;
  int64_t value = raw;
  if (negative) value = static_cast<int64_t>(raw) - (int64_t{1} << (8 * length));
  if (IsRateType(attribute->AttrType)) {
    xdpudp::LoadRateAttribute(source, attribute, negative ? value : 0, negative ? 0 : raw, 0,
                              instance);
    return 1;
  }
  if (attribute->AttrType == 'D' || attribute->AttrType == 'N') {
    char text[24];
    int written = negative ? snprintf(text, sizeof text, "%lld", static_cast<long long>(value))
                           : snprintf(text, sizeof text, "%u", raw);
    return StoreText(attribute, text, static_cast<size_t>(written));
  }
  if (attribute->MaxAttrValueSize == 4) {
    const uint32_t stored = static_cast<uint32_t>(value);
    memcpy(attribute->AttrValue, &stored, sizeof stored);
  } else if (attribute->MaxAttrValueSize == 2) {
    const uint16_t stored = static_cast<uint16_t>(value);
    memcpy(attribute->AttrValue, &stored, sizeof stored);
  } else {
    SNMP_ERROR(values_trace, "*****unsupported attribute <%s> size %d\n", attribute->AttrName,
               attribute->MaxAttrValueSize);
    return 0;
  }
  attribute->ActualAttrValueSize = attribute->MaxAttrValueSize;
  return 1;
}

bool Printable(uint8_t byte, bool utf) {
  return (byte >= 0x20 && byte < 0x7F) || (utf && (byte >= 0x80 || byte == 0));
}

// Little-endian UTF-16 (what the agents of the "U" values send) into UTF-8 of at most
// capacity bytes; false when it does not convert or fit.
bool Utf16ToUtf8(const uint8_t* bytes, size_t length, size_t capacity, std::string* out) {
  std::vector<UChar> units(length / 2);
  for (size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<UChar>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  while (!units.empty() && units.back() == 0) units.pop_back();
  out->assign(capacity + 1, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8(out->data(), static_cast<int32_t>(capacity), &written, units.data(),
              static_cast<int32_t>(units.size()), &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING ||
      written > static_cast<int32_t>(capacity))
    return false;
  out->resize(static_cast<size_t>(written));
  return true;
}

int StoreOctets(AttributeEntry* attribute, const uint8_t* content, int32_t length) {
  const bool utf = attribute->AttrType == 'U';
  std::string value(reinterpret_cast<const char*>(content), static_cast<size_t>(length));
  bool printable = true;
  bool zero = false;
  for (char& c : value) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\r' || byte == '\n' || (byte == 0 && !utf)) {
      c = ' ';
    } else if (!Printable(byte, utf)) {
      printable = false;
    }
    zero = zero || byte == 0;
  }
  if (!printable) {
    std::string hex;
    char pair[3];
    for (int32_t i = 0; i < length; ++i) {
      snprintf(pair, sizeof pair, "%2.2X", content[i]);
      hex += pair;
    }
    return StoreText(attribute, hex.data(), hex.size());
  }
  const size_t copied = std::min(value.size(), static_cast<size_t>(attribute->MaxAttrValueSize));
  if (utf && zero) {
    std::string converted;
    if (Utf16ToUtf8(content, copied, copied, &converted))
      return StoreText(attribute, converted.data(), converted.size());
  }
  return StoreText(attribute, value.data(), copied);
}

int StoreIdentifier(AttributeEntry* attribute, const uint8_t* content, int32_t length) {
  int32_t count = 0;
  uint32_t* arcs = QAV0_DecodeOIDfromBER(content, length, &count);
  if (arcs == nullptr) return StoreEmpty(attribute);
  std::string text;
  for (int32_t i = 0; i < count; ++i) text += (i > 0 ? "." : "") + std::to_string(arcs[i]);
  QAV0_FreeStorage(&arcs);
  if (text.empty()) return StoreEmpty(attribute);
  return StoreText(attribute, text.data(), text.size());
}

int StoreAddress(AttributeEntry* attribute, const uint8_t* content, int32_t length) {
  if (length != 4) return StoreEmpty(attribute);
  char text[INET_ADDRSTRLEN] = {};
  if (inet_ntop(AF_INET, content, text, sizeof text) == nullptr) return StoreEmpty(attribute);
  return StoreText(attribute, text, strlen(text));
}

}  // namespace

int QAVP_SNMPloadAttributeFromBER(uint8_t** cursor, const uint8_t* end, SourceEntry* source,
                                  AttributeEntry* attribute, const uint8_t* requested,
                                  int32_t requestedLength, const char* instance) {
  if (cursor == nullptr || *cursor == nullptr || end == nullptr || attribute == nullptr) return 0;
  uint8_t* at = *cursor;
  int32_t length = 0;
  uint8_t* varbind = nullptr;
  if (QAV0_ExtractBERfield(&at, end, &length, &varbind) != kSequence || varbind == nullptr)
    return 0;
  *cursor = at;
  const uint8_t* varbindEnd = varbind + length;
  uint8_t* field = varbind;
  int32_t oidLength = 0;
  uint8_t* oid = nullptr;
  if (QAV0_ExtractBERfield(&field, varbindEnd, &oidLength, &oid) != kObjectIdentifier) return 0;
  const int32_t oidFieldLength = static_cast<int32_t>(field - varbind);
  if (requested == nullptr || oidFieldLength != requestedLength ||
      memcmp(varbind, requested, static_cast<size_t>(requestedLength)) != 0)
    return 0;
  int32_t valueLength = 0;
  uint8_t* value = nullptr;
  const uint8_t tag = QAV0_ExtractBERfield(&field, varbindEnd, &valueLength, &value);
  if (tag == 0) return 0;
  static const uint8_t kNothing = 0;
  const uint8_t* content = value != nullptr ? value : &kNothing;
  switch (tag) {
    case kInteger:
    case kCounter32:
    case kGauge32:
    case kTimeTicks:
      return StoreNumber(source, attribute, tag, content, valueLength, instance);
    case kOctetString:
      return StoreOctets(attribute, content, valueLength);
    case kObjectIdentifier:
      return StoreIdentifier(attribute, content, valueLength);
    case kIpAddress:
      return StoreAddress(attribute, content, valueLength);
    default:
      return StoreText(attribute, reinterpret_cast<const char*>(content),
                       static_cast<size_t>(valueLength));
  }
}
