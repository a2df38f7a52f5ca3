// Building an SNMPv1 request and checking the answer, over the utility library's BER
// readers and writers.
#include <cstring>
#include <vector>

#include "snmp_trace.h"
#include "xdpudp/ber.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB message_trace = {"snmp_message", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

// Wraps content in a field of the tag at the start of out; the bytes written, 0 when
// they do not fit.
int Wrap(std::vector<uint8_t>& out, uint8_t tag, const std::vector<uint8_t>& content,
         size_t capacity) {
  out.assign(capacity, 0);
  uint8_t* cursor = out.data();
  int written = QAV0_FormatBERoctetstringType(&cursor, out.data() + out.size(), tag, content.data(),
                                              static_cast<int32_t>(content.size()));
  out.resize(static_cast<size_t>(written));
  return written;
}

// Appends an INTEGER field.
bool AppendInteger(std::vector<uint8_t>& out, int32_t value) {
  uint8_t field[8];
  uint8_t* cursor = field;
  int written = QAV0_FormatBERintegerType(&cursor, field + sizeof field, 0x02, value);
  out.insert(out.end(), field, field + written);
  return written > 0;
}

}  // namespace

int QAVP_SNMPconstructPDUbuffer(uint8_t* buffer, int bufferSize, uint8_t requestType,
                                const uint8_t* oid, int oidLength, const uint8_t* value,
                                int valueLength, int32_t requestId, const char* community) {
  if (buffer == nullptr || bufferSize <= 0) return 0;
  memset(buffer, 0, static_cast<size_t>(bufferSize));
  if (oid == nullptr || oidLength <= 0 || oidLength > bufferSize || community == nullptr ||
      (value != nullptr && (valueLength <= 0 || valueLength > bufferSize))) {
    SNMP_ERROR(message_trace, "*****Invalid request parts: identifier length %d value length %d\n",
               oidLength, valueLength);
    return 0;
  }
  const auto capacity = static_cast<size_t>(bufferSize);
  std::vector<uint8_t> binding(oid, oid + oidLength);
  if (value != nullptr)
    binding.insert(binding.end(), value, value + valueLength);
  else
    binding.insert(binding.end(), {0x05, 0x00});
  std::vector<uint8_t> wrapped;
  if (Wrap(wrapped, 0x30, binding, capacity) == 0) return 0;
  std::vector<uint8_t> bindings;
  if (Wrap(bindings, 0x30, wrapped, capacity) == 0) return 0;

  std::vector<uint8_t> body;
  AppendInteger(body, requestId);
  AppendInteger(body, 0);
  AppendInteger(body, 0);
  body.insert(body.end(), bindings.begin(), bindings.end());
  std::vector<uint8_t> pdu;
  if (Wrap(pdu, requestType, body, capacity) == 0) return 0;

  std::vector<uint8_t> message;
  AppendInteger(message, 0);
  std::vector<uint8_t> text(community, community + strlen(community));
  std::vector<uint8_t> communityField;
  if (Wrap(communityField, 0x04, text, capacity) == 0) {
    SNMP_ERROR(message_trace, "*****Community missing or too long for the request buffer\n");
    return 0;
  }
  message.insert(message.end(), communityField.begin(), communityField.end());
  message.insert(message.end(), pdu.begin(), pdu.end());
  uint8_t* cursor = buffer;
  int length = QAV0_FormatBERoctetstringType(&cursor, buffer + bufferSize, 0x30, message.data(),
                                             static_cast<int32_t>(message.size()));
  if (length == 0)
    SNMP_ERROR(message_trace, "*****Request of %d bytes does not fit the buffer of %d bytes\n",
               static_cast<int>(message.size()), bufferSize);
  return length;
}

int QAVP_CheckSNMPversion(uint8_t** cursor, const uint8_t* end) {
  int32_t version = -1;
  if (QAV0_ExtractBERinteger(cursor, end, &version) != 1 || version != 0) {
    SNMP_NOTE(message_trace, "*****Answer is not SNMPv1: version %d\n", version);
    return -1;
  }
  return 0;
}

int QAVP_CheckSNMPrequestID(uint8_t** cursor, const uint8_t* end, int32_t expectedId,
                            int32_t* receivedId) {
  int32_t id = 0;
  if (receivedId != nullptr) *receivedId = 0;
  if (QAV0_ExtractBERinteger(cursor, end, &id) != 1) return 0;
  if (receivedId != nullptr) *receivedId = id;
  if (id != expectedId) {
    SNMP_NOTE(message_trace, "*****Answer request id %d is not the expected %d\n", id, expectedId);
    return 0;
  }
  return 1;
}

int QAVP_CheckSNMPresponseStatus(uint8_t** cursor, const uint8_t* end, int32_t* errorStatus,
                                 int32_t* errorIndex) {
  int32_t status = 0;
  int32_t index = 0;
  if (QAV0_ExtractBERinteger(cursor, end, &status) != 1 ||
      QAV0_ExtractBERinteger(cursor, end, &index) != 1)
    return 0;
  if (errorStatus != nullptr) *errorStatus = status;
  if (errorIndex != nullptr) *errorIndex = index;
  return 1;
}

uint8_t* QAVP_SNMPverifyResponsePDU(uint8_t* buffer, int length, int32_t expectedId,
                                    int32_t* errorStatus, int32_t* errorIndex,
                                    int32_t* receivedId) {
  if (receivedId != nullptr) *receivedId = 0;
  if (buffer == nullptr || length <= 0) return nullptr;
  uint8_t* cursor = buffer;
  const uint8_t* end = buffer + length;
  int32_t size = 0;
  uint8_t* content = nullptr;
  if (QAV0_ExtractBERfield(&cursor, end, &size, &content) != 0x30 || content == nullptr) {
    SNMP_NOTE(message_trace, "*****Answer is not a SEQUENCE\n");
    return nullptr;
  }
  cursor = content;
  end = content + size;
  if (QAVP_CheckSNMPversion(&cursor, end) != 0) return nullptr;
  if (QAV0_ExtractBERfield(&cursor, end, &size, &content) == 0) return nullptr;  // community
  uint8_t type = QAV0_ExtractBERfield(&cursor, end, &size, &content);
  if (type != QAVP_SNMP_RESPONSE || content == nullptr) {
    SNMP_NOTE(message_trace, "*****Answer PDU type %x is not a GetResponse\n", type);
    return nullptr;
  }
  cursor = content;
  end = content + size;
  if (QAVP_CheckSNMPrequestID(&cursor, end, expectedId, receivedId) != 1) return nullptr;
  int32_t status = 0;
  if (QAVP_CheckSNMPresponseStatus(&cursor, end, &status, errorIndex) != 1) return nullptr;
  if (errorStatus != nullptr) *errorStatus = status;
  if (status != 0) {
    SNMP_NOTE(message_trace, "*****Answer carries error status %d\n", status);
    return nullptr;
  }
  if (QAV0_ExtractBERfield(&cursor, end, &size, &content) != 0x30 || content == nullptr)
    return nullptr;
  return content;
}
