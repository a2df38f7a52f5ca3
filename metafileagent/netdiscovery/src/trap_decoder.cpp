// Decoding of received traps with the utility library's BER field reader. Every field is
// read within the datagram: a length or a count that runs past it ends the decoding.
#include "trap_decoder.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "discovery_trace.h"
#include "qfn/safety.h"
#include "xdpudp/ber.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"

namespace qavsnmp {
namespace {

RAS1_EPB decode_trace = {"QAVS_ReceiveTrapToBuffer", __FILE__, "QAVS", 0, 0};

constexpr uint8_t kInteger = 0x02;
constexpr uint8_t kOctetString = 0x04;
constexpr uint8_t kNull = 0x05;
constexpr uint8_t kObjectId = 0x06;
constexpr uint8_t kSequence = 0x30;
constexpr uint8_t kIpAddress = 0x40;
constexpr uint8_t kCounter32 = 0x41;
constexpr uint8_t kGauge32 = 0x42;
constexpr uint8_t kTimeTicks = 0x43;
constexpr uint8_t kTrapV1 = 0xA4;
constexpr uint8_t kTrapV2 = 0xA7;

constexpr const char* kSysUpTime = "1.3.6.1.2.1.1.3.0";
constexpr const char* kSnmpTrapOid = "1.3.6.1.6.3.1.1.4.1.0";
constexpr const char* kSnmpTrapEnterprise = "1.3.6.1.6.3.1.1.4.3.0";
constexpr const char* kStandardTraps = "1.3.6.1.6.3.1.1.5";

struct Field {
  uint8_t type = 0;
  const uint8_t* value = nullptr;
  size_t length = 0;
};

class Reader {
 public:
  Reader(const uint8_t* start, const uint8_t* end) : at_(const_cast<uint8_t*>(start)), end_(end) {}
  bool AtEnd() const { return at_ >= end_; }
  // The next field when its type is expected; a trace naming what was expected otherwise.
  std::optional<Field> Expect(uint8_t type, const char* what) {
    int32_t length = 0;
    uint8_t* value = nullptr;
    uint8_t found = AtEnd() ? 0 : QAV0_ExtractBERfield(&at_, end_, &length, &value);
    if (found != type) {
      QAVS_ERROR(decode_trace, "*****unexpected SNMP trap field, expect %s, received %02X\n", what,
                 found);
      return std::nullopt;
    }
    return Field{found, value, static_cast<size_t>(length)};
  }
  // The next field of any type.
  std::optional<Field> Any(const char* what) {
    int32_t length = 0;
    uint8_t* value = nullptr;
    uint8_t found = AtEnd() ? 0 : QAV0_ExtractBERfield(&at_, end_, &length, &value);
    if (found == 0) {
      QAVS_ERROR(decode_trace, "*****SNMP trap field %s runs past the datagram\n", what);
      return std::nullopt;
    }
    return Field{found, value, static_cast<size_t>(length)};
  }

 private:
  uint8_t* at_;
  const uint8_t* end_;
};

std::optional<int32_t> Number(const Field& field) {
  if (field.length > 4) return std::nullopt;
  uint32_t value = field.length > 0 && (field.value[0] & 0x80) ? 0xFFFFFFFFu : 0;
  for (size_t i = 0; i < field.length; ++i) value = (value << 8) | field.value[i];
  return static_cast<int32_t>(value);
}

std::string OidText(const Field& field) {
  int32_t count = 0;
  uint32_t* ids = QAV0_DecodeOIDfromBER(field.value, static_cast<int32_t>(field.length), &count);
  std::string text;
  if (ids != nullptr && count > 0) {
    char* dotted = QAV0_ConvertOIDtoString(ids, count);
    if (dotted != nullptr) text = dotted;
    QAV0_FreeStorage(&dotted);
  }
  QAV0_FreeStorage(&ids);
  return text;
}

std::string Dotted(const uint8_t* bytes, size_t length) {
  uint8_t address[4] = {};
  for (size_t i = 0; i < 4 && i < length; ++i) address[i] = bytes[i];
  char text[INET_ADDRSTRLEN];
  snprintf(text, sizeof(text), "%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
  return text;
}

// Splits an identifier into enterprise and specific number: the last sub-identifier is the
// specific one; a 0 before it is left off with it.
bool SplitTrapIdentifier(const std::string& oid, std::string* enterprise, int32_t* specific) {
  size_t last = oid.rfind('.');
  if (last == std::string::npos) return false;
  *specific = static_cast<int32_t>(strtoul(oid.c_str() + last + 1, nullptr, 10));
  std::string head = oid.substr(0, last);
  size_t before = head.rfind('.');
  if (before != std::string::npos && head.substr(before + 1) == "0") head.resize(before);
  *enterprise = head;
  return true;
}

// An identifier value of another binding: its last 0 after a non-zero sub-identifier
// marks that one as the specific number.
void SplitValueIdentifier(const std::string& oid, std::string* enterprise, int32_t* specific) {
  size_t last = oid.rfind('.');
  if (last == std::string::npos) return;
  std::string head = oid.substr(0, last);
  size_t before = head.rfind('.');
  if (oid.substr(last + 1) == "0" && before != std::string::npos &&
      head.substr(before + 1) != "0") {
    *specific = static_cast<int32_t>(strtoul(head.c_str() + before + 1, nullptr, 10));
    *enterprise = head.substr(0, before);
    return;
  }
  SplitTrapIdentifier(oid, enterprise, specific);
}

bool DecodeBindings(Reader& pdu, DecodedTrap& trap) {
  std::optional<Field> list = pdu.Expect(kSequence, "VarBindList");
  if (!list) return false;
  trap.hasBindings = list->length > 0;
  bool v2 = trap.version == 1;
  bool enterpriseTaken = false;
  bool ownText = !v2 && trap.enterprise.rfind(kOwnTrapEnterprise, 0) == 0;
  Reader bindings(list->value, list->value + list->length);
  while (!bindings.AtEnd()) {
    std::optional<Field> binding = bindings.Expect(kSequence, "VarBind");
    if (!binding) return false;
    Reader parts(binding->value, binding->value + binding->length);
    std::optional<Field> name = parts.Expect(kObjectId, "VarBind name");
    if (!name) return false;
    std::optional<Field> value = parts.Any("VarBind value");
    if (!value) return false;
    TrapBinding decoded;
    decoded.type = value->type;
    decoded.name = OidText(*name);
    if (v2 && decoded.name == kSysUpTime && value->type == kTimeTicks && value->length <= 4) {
      trap.timeStamp = static_cast<uint32_t>(Number(*value).value_or(0));
      QAVS_TRAP_DETAIL(decode_trace, "Trap time stamp %u\n", trap.timeStamp);
    } else if (v2 && decoded.name == kSnmpTrapOid && value->type == kObjectId) {
      std::string oid = OidText(*value);
      if (oid.find(kStandardTraps) != std::string::npos) {
        trap.specific = 0;
        std::string prefix = std::string(kStandardTraps) + ".";
        if (oid.size() == prefix.size() + 1 && oid.compare(0, prefix.size(), prefix) == 0 &&
            oid.back() >= '1' && oid.back() <= '6')
          trap.generic = oid.back() - '1';
      } else if (SplitTrapIdentifier(oid, &trap.enterprise, &trap.specific)) {
        trap.generic = 6;
        enterpriseTaken = true;
      } else {
        decoded.value = oid;
      }
    } else if (v2 && decoded.name == kSnmpTrapEnterprise && value->type == kObjectId) {
      trap.enterprise = OidText(*value);
      enterpriseTaken = true;
    } else if (v2 && value->type == kObjectId) {
      std::string oid = OidText(*value);
      if (!enterpriseTaken && oid.find('.') != std::string::npos) {
        SplitValueIdentifier(oid, &trap.enterprise, &trap.specific);
        trap.generic = 6;
        enterpriseTaken = true;
      }
      decoded.value = oid;
    } else {
      decoded.value = ValueText(value->type, value->value, value->length, ownText);
    }
    trap.bindings.push_back(std::move(decoded));
  }
  return true;
}

}  // namespace

std::string ValueText(uint8_t type, const uint8_t* value, size_t length, bool ownText) {
  switch (type) {
    case kInteger:
    case kCounter32:
    case kGauge32:
    case kTimeTicks: {
      if (length > 4) {
        QAVS_ERROR(decode_trace,
                   "*****VarBind Value integer length %d too large. Value set to zero\n",
                   static_cast<int>(length));
        return "0";
      }
      return std::to_string(Number(Field{type, value, length}).value_or(0));
    }
    case kNull:
      return "NULL";
    case kIpAddress:
      return Dotted(value, length);
    default:
      break;
  }
  std::string text;
  text.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    uint8_t byte = value[i];
    if (byte == '\r' || byte == '\n') {
      text += ' ';
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += byte == ';' ? ',' : static_cast<char>(byte);
    } else if (ownText && byte != 0) {
      text += static_cast<char>(byte);
    } else {
      std::string hex;
      hex.reserve(length * 2);
      char pair[3];
      for (size_t j = 0; j < length; ++j) {
        snprintf(pair, sizeof(pair), "%02X", value[j]);
        hex += pair;
      }
      return hex;
    }
  }
  return text;
}

std::optional<DecodedTrap> DecodeTrap(const uint8_t* data, size_t size, uint32_t sender) {
  if (data == nullptr || size == 0) return std::nullopt;
  Reader outer(data, data + size);
  std::optional<Field> message = outer.Expect(kSequence, "Sequence");
  if (!message) return std::nullopt;
  Reader body(message->value, message->value + message->length);
  std::optional<Field> version = body.Expect(kInteger, "Version");
  if (!version) return std::nullopt;
  std::optional<Field> community = body.Expect(kOctetString, "Community");
  if (!community) return std::nullopt;
  DecodedTrap trap;
  trap.version = Number(*version).value_or(-1);
  trap.community.assign(reinterpret_cast<const char*>(community->value), community->length);
  char from[INET_ADDRSTRLEN];
  in_addr senderAddress{};
  senderAddress.s_addr = sender;
  inet_ntop(AF_INET, &senderAddress, from, sizeof(from));
  if (trap.version != 0 && trap.version != 1) {
    QAVS_ERROR(decode_trace, "*****received unsupported SNMP trap version %d from %s\n",
               trap.version, from);
    return std::nullopt;
  }
  QAVS_TRAP_DETAIL(decode_trace, "SNMP trap version %d from %s community <%s>\n", trap.version,
                   from, qfn::MaskSecret(trap.community).c_str());
  if (trap.version == 0) {
    std::optional<Field> pdu = body.Expect(kTrapV1, "Trap-PDU");
    if (!pdu) return std::nullopt;
    Reader fields(pdu->value, pdu->value + pdu->length);
    std::optional<Field> enterprise = fields.Expect(kObjectId, "Enterprise");
    if (!enterprise) return std::nullopt;
    if (enterprise->length == 0) {
      QAVS_ERROR(decode_trace, "*****SNMP trap enterprise is empty\n");
      return std::nullopt;
    }
    trap.enterprise = OidText(*enterprise);
    std::optional<Field> agent = fields.Expect(kIpAddress, "IpAddr");
    if (!agent) return std::nullopt;
    if (agent->length > 4) {
      QAVS_ERROR(decode_trace, "*****SNMP trap agent address length %d too large\n",
                 static_cast<int>(agent->length));
      return std::nullopt;
    }
    uint8_t address[4] = {};
    for (size_t i = 0; i < agent->length; ++i) address[i] = agent->value[i];
    memcpy(&trap.agentAddress, address, 4);
    std::optional<Field> generic = fields.Expect(kInteger, "Generic");
    std::optional<Field> specific = generic ? fields.Expect(kInteger, "Specific") : std::nullopt;
    if (!specific || !Number(*generic) || !Number(*specific)) return std::nullopt;
    trap.generic = *Number(*generic);
    trap.specific = *Number(*specific);
    std::optional<Field> stamp = fields.Expect(kTimeTicks, "TimeTicks");
    if (!stamp) return std::nullopt;
    trap.timeStamp = static_cast<uint32_t>(Number(*stamp).value_or(0));
    if (!DecodeBindings(fields, trap)) return std::nullopt;
    return trap;
  }
  std::optional<Field> pdu = body.Expect(kTrapV2, "SNMPv2-Trap-PDU");
  if (!pdu) return std::nullopt;
  Reader fields(pdu->value, pdu->value + pdu->length);
  for (const char* what : {"RequestId", "ErrorStatus", "ErrorIndex"})
    if (!fields.Expect(kInteger, what)) return std::nullopt;
  trap.agentAddress = sender;
  if (!DecodeBindings(fields, trap)) return std::nullopt;
  return trap;
}

}  // namespace qavsnmp
