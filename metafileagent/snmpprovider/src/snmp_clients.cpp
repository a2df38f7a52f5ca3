// The two small clients of the request exchange: one GETNEXT step of a column walk and
// one GET of one value.
#include <cstdio>
#include <cstring>
#include <string>

#include "snmp_decoders.h"
#include "snmp_trace.h"
#include "xdpudp/attribute_filters.h"
#include "xdpudp/ber.h"
#include "xdpudp/snmp_agents.h"
#include "xdpudp/snmp_name_files.h"
#include "xdpudp/snmp_request.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB clients_trace = {"snmp_clients", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};
constexpr int kMaxWaits = 5;
constexpr size_t kMaxInstanceText = QAVP_SNMP_INSTANCE_SIZE - 1;

// The identifier of the first VarBind at binding (inside the answer ending at end) as
// dotted text; false when it is no SEQUENCE holding an OBJECT IDENTIFIER, or the text
// would pass kMaxInstanceText characters.
bool FirstBindingName(uint8_t* binding, const uint8_t* end, std::string* text,
                      uint8_t** valueField) {
  int32_t length = 0;
  uint8_t* content = nullptr;
  uint8_t* cursor = binding;
  if (QAV0_ExtractBERfield(&cursor, end, &length, &content) != 0x30 || content == nullptr)
    return false;
  cursor = content;
  const uint8_t* bindingEnd = content + length;
  if (QAV0_ExtractBERfield(&cursor, bindingEnd, &length, &content) != 0x06 || content == nullptr)
    return false;
  if (valueField != nullptr) *valueField = cursor;
  if (text == nullptr) return true;
  int32_t count = 0;
  uint32_t* arcs = QAV0_DecodeOIDfromBER(content, length, &count);
  if (arcs == nullptr) return false;
  text->clear();
  bool fits = true;
  for (int32_t i = 0; i < count && fits; ++i) {
    char arc[16];
    snprintf(arc, sizeof arc, "%d.", static_cast<int32_t>(arcs[i]));
    text->append(arc);
    fits = text->size() <= kMaxInstanceText + 1;
  }
  QAV0_FreeStorage(&arcs);
  if (!text->empty()) text->pop_back();
  if (!fits || text->size() > kMaxInstanceText) {
    SNMP_ERROR(clients_trace, "*****Answer object identifier longer than %d characters\n",
               static_cast<int>(kMaxInstanceText));
    return false;
  }
  return true;
}

}  // namespace

namespace xdpudp::snmp {

int InstanceOfAnswer(uint8_t* buffer, int length, int32_t requestId, const char* column,
                     char* instance) {
  int32_t status = 0;
  int32_t index = 0;
  uint8_t* binding =
      QAVP_SNMPverifyResponsePDU(buffer, length, requestId, &status, &index, nullptr);
  std::string name;
  if (binding == nullptr || !FirstBindingName(binding, buffer + length, &name, nullptr)) return 0;
  const size_t prefix = strlen(column);
  if (name.size() > prefix + 1 && name.compare(0, prefix, column) == 0 && name[prefix] == '.') {
    snprintf(instance, QAVP_SNMP_INSTANCE_SIZE, "%s", name.c_str() + prefix);
    return 1;
  }
  SNMP_DETAIL(clients_trace, "GETNEXT left column %s at %s\n", column, name.c_str());
  return 0;
}

}  // namespace xdpudp::snmp

int QAVP_SNMPretrieveCurrentVarInstance(int socket, uint8_t* buffer, int length, int bufferSize,
                                        char* instance, int32_t requestId, const sockaddr* agent,
                                        const char* column,
                                        const AlternateSNMPMonitorNodeEntry* alternates,
                                        int* socketError) {
  int result = 0;
  if (length > 0 && buffer != nullptr && instance != nullptr && column != nullptr) {
    int received = QAVP_SNMPsendAndReceivePDU(socket, buffer, length, bufferSize, agent, 0, 0,
                                              alternates, socketError);
    if (received > 0)
      result = xdpudp::snmp::InstanceOfAnswer(buffer, received, requestId, column, instance);
  }
  if (buffer != nullptr && bufferSize > 0) memset(buffer, 0, static_cast<size_t>(bufferSize));
  return result;
}

int QAVP_RetrieveOneMIBvariable(int socket, uint8_t* buffer, const sockaddr* agent,
                                const char* community, int32_t* requestId, int32_t* errorStatus,
                                int oidLength, const uint8_t* oid, int32_t* valueLength,
                                char** value, int anySender) {
  if (buffer == nullptr || agent == nullptr || requestId == nullptr || valueLength == nullptr ||
      value == nullptr || oid == nullptr) {
    SNMP_ERROR(clients_trace, "*****Invalid parameters of a one-variable GET\n");
    return 0;
  }
  // A caller's value buffer comes with its size in *valueLength; a value longer than it
  // is cut.
  const int32_t capacity = *value != nullptr ? *valueLength : 0;
  *valueLength = 0;
  if (*value != nullptr && capacity <= 0) {
    SNMP_ERROR(clients_trace, "*****Value buffer given without its size\n");
    return 0;
  }
  std::string chosen;
  if (community != nullptr && community[0] != '\0') {
    chosen = community;
  } else if (const char* configured = QAVP_LocateSNMPnodeCommunityName(agent)) {
    chosen = configured;
  } else {
    chosen = QAVP_SNMPdefaultCommunity();
  }
  ++*requestId;
  int length = QAVP_SNMPconstructPDUbuffer(buffer, QAVP_SNMP_UDP_BUFFER_SIZE, QAVP_SNMP_GET, oid,
                                           oidLength, nullptr, 0, *requestId, chosen.c_str());
  if (length <= 0) return 0;
  int32_t status = 0;
  int32_t index = 0;
  uint8_t* binding = nullptr;
  int received = 0;
  for (int waits = 0; waits < kMaxWaits && binding == nullptr; ++waits) {
    int error = 0;
    received = QAVP_SNMPsendAndReceivePDU(socket, buffer, length, QAVP_SNMP_UDP_BUFFER_SIZE, agent,
                                          waits > 0 ? 1 : 0, anySender, nullptr, &error);
    if (received <= 0) return 0;
    int32_t answered = 0;
    binding = QAVP_SNMPverifyResponsePDU(buffer, received, *requestId, &status, &index, &answered);
    if (errorStatus != nullptr) *errorStatus = status;
    if (binding == nullptr && !(answered > 0 && answered < *requestId)) return 0;
    if (binding == nullptr)
      SNMP_NOTE(clients_trace, "Out-of-date answer %d to request %d, waiting again\n", answered,
                *requestId);
  }
  if (binding == nullptr) return 0;
  uint8_t* cursor = nullptr;
  if (!FirstBindingName(binding, buffer + received, nullptr, &cursor)) return 0;
  int32_t size = 0;
  uint8_t* content = nullptr;
  uint8_t tag = QAV0_ExtractBERfield(&cursor, buffer + received, &size, &content);
  if (tag == 0) return 0;
  char* bytes = reinterpret_cast<char*>(content);
  char* printable = nullptr;
  if (tag == 0x04 && size > 0) {
    printable = QAVP_ConvertToPrintableCharacters(bytes, &size);
    if (printable == nullptr) return 0;
    bytes = printable;
  }
  if (size == 0) {
    *value = nullptr;
  } else {
    if (*value == nullptr) {
      *value = static_cast<char*>(QAV0_GetStorage(size + 1));
      if (*value == nullptr) tag = 0;
    } else if (size >= capacity) {
      SNMP_NOTE(clients_trace, "Value of %d bytes cut to the buffer of %d\n", size, capacity);
      size = capacity - 1;
    }
    if (*value != nullptr) {
      memset(*value, 0, static_cast<size_t>(size) + 1);
      memcpy(*value, bytes, static_cast<size_t>(size));
      *valueLength = size;
    }
  }
  if (printable != nullptr && printable != reinterpret_cast<char*>(content))
    QAV0_FreeStorage(&printable);
  return tag;
}
