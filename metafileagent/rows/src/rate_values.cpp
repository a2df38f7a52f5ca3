// Rate, delta and percent-change attributes over the last value each keeps (per SNMP
// agent, variable instance and key values), on the engine's clock.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "rows_trace.h"
#include "stored_numbers.h"
#include "xdpudp/attribute_values.h"
#include "xdpudp/derived_values.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB rate_trace = {"rate_values", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kKeys = 5;

char* Copy(const std::string& text, size_t size = 0) {
  size_t bytes = size > text.size() ? size : text.size() + 1;
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(bytes)));
  if (copy != nullptr) memcpy(copy, text.data(), text.size() < bytes ? text.size() : bytes - 1);
  return copy;
}

std::string ValueOf(const AttributeEntry* a) {
  int32_t size =
      a->ActualAttrValueSize < a->MaxAttrValueSize ? a->ActualAttrValueSize : a->MaxAttrValueSize;
  if (size <= 0) return {};
  return std::string(a->AttrValue, strnlen(a->AttrValue, static_cast<size_t>(size)));
}

// What identifies one sample of an SNMP attribute: its agent and the row's first keys.
struct Sample {
  const AttributeEntry* agent = nullptr;
  std::string agentName;
  std::vector<std::string> keys;
};

Sample SampleOf(const SourceEntry* source) {
  Sample sample;
  for (const AttributeEntry* a = source->pATR; a != nullptr; a = a->pNext) {
    if (strcmp(a->AttrName, "Agent_Name") == 0) {
      sample.agent = a;
      sample.agentName = ValueOf(a);
    } else if (a->KeyAttr != 0 && a->ActualAttrValueSize > 0 && sample.keys.size() < kKeys) {
      sample.keys.push_back(ValueOf(a));
    }
  }
  return sample;
}

LastAttributeInfo* NewRecord(const AttributeEntry* attribute, const char* varInstance,
                             const Sample& sample, bool withAgent) {
  auto* info = static_cast<LastAttributeInfo*>(QAV0_GetStorage(sizeof(LastAttributeInfo)));
  if (info == nullptr) {
    ROWS_ERROR(rate_trace,
               "***** Unable to obtain LastAttributeInfo storage for attribute <%s>, errno %d\n",
               attribute->AttrName, errno);
    return nullptr;
  }
  info->LastValue = QAVP_NO_LAST_VALUE;
  info->LastTime = xdpudp::ClockSeconds();
  if (varInstance != nullptr) info->VarInstance = Copy(varInstance);
  char** keys[kKeys] = {&info->KeyValue1, &info->KeyValue2, &info->KeyValue3, &info->KeyValue4,
                        &info->KeyValue5};
  for (size_t i = 0; i < sample.keys.size(); ++i) *keys[i] = Copy(sample.keys[i]);
  if (withAgent) info->AgentName = Copy(sample.agentName, QAVP_AGENT_NAME_SIZE);
  return info;
}

}  // namespace

LastAttributeInfo* QAVP_LocateLastAttributeInfo(SourceEntry* source, AttributeEntry* attribute,
                                                const char* varInstance) {
  if (attribute == nullptr) return nullptr;
  if (source == nullptr || attribute->AttrOID == nullptr) {
    if (attribute->LastAttributeInfo == nullptr) {
      attribute->LastAttributeInfo = NewRecord(attribute, nullptr, Sample{}, false);
    }
    return attribute->LastAttributeInfo;
  }
  Sample sample = SampleOf(source);
  if (sample.agent == nullptr) {
    if (attribute->LastAttributeInfo == nullptr)
      attribute->LastAttributeInfo = NewRecord(attribute, nullptr, sample, false);
    return attribute->LastAttributeInfo;
  }
  LastAttributeInfo** tail = &attribute->LastAttributeInfo;
  for (LastAttributeInfo* info = attribute->LastAttributeInfo; info != nullptr;
       info = info->pNext) {
    tail = &info->pNext;
    bool instance = varInstance != nullptr && info->VarInstance != nullptr &&
                    strcmp(info->VarInstance, varInstance) == 0;
    bool agent = info->AgentName != nullptr &&
                 sample.agentName.compare(0, strlen(info->AgentName), info->AgentName) == 0;
    bool key =
        sample.keys.empty() || (info->KeyValue1 != nullptr && sample.keys[0] == info->KeyValue1);
    if (instance && agent && key) return info;
  }
  if (varInstance != nullptr) {
    LastAttributeInfo* info = NewRecord(attribute, varInstance, sample, true);
    if (info != nullptr) *tail = info;
    return info;
  }
  LastAttributeInfo* head = attribute->LastAttributeInfo;
  if (head == nullptr) {
    head = NewRecord(attribute, nullptr, sample, strcmp(attribute->AttrName, "Agent_Name") == 0);
    attribute->LastAttributeInfo = head;
  }
  if (head != nullptr && head->AgentName != nullptr) {
    memset(head->AgentName, 0, QAVP_AGENT_NAME_SIZE);
    memcpy(head->AgentName, sample.agentName.data(),
           sample.agentName.size() < QAVP_AGENT_NAME_SIZE - 1 ? sample.agentName.size()
                                                              : QAVP_AGENT_NAME_SIZE - 1);
  }
  return head;
}

namespace xdpudp {

void LoadRateAttribute(SourceEntry* source, AttributeEntry* attribute, int64_t value,
                       uint32_t unsignedValue, double real, const char* varInstance) {
  LastAttributeInfo* info = QAVP_LocateLastAttributeInfo(source, attribute, varInstance);
  if (info == nullptr) return;
  double current = real != 0            ? real
                   : unsignedValue != 0 ? static_cast<double>(unsignedValue)
                                        : static_cast<double>(value);
  bool first = info->LastValue == QAVP_NO_LAST_VALUE;
  if (first) info->LastValue = current;
  double delta = current - info->LastValue;
  double result = 0;
  switch (attribute->AttrType) {
    case '%':
      if (!first && info->LastValue != 0)
        result = delta / info->LastValue * 100.0 + (attribute->AttrScale == 0 ? 0.5 : 0.0);
      break;
    case '#':
      result = delta;
      break;
    default: {
      time_t now = ClockSeconds();
      int64_t interval = static_cast<int64_t>(now - info->LastTime);
      if (interval < 1) interval = 1;
      result = delta / static_cast<double>(interval);
      info->LastTime = now;
      break;
    }
  }
  if (attribute->AttrScale > 0) {
    QAVP_CalculateScaleValue(attribute, result);
  } else {
    // Truncated toward zero; the low 32 bits are the 4-byte value.
    uint32_t raw = static_cast<uint32_t>(static_cast<uint64_t>(rows::TruncateToInt64(result)));
    memset(attribute->AttrValue, 0, static_cast<size_t>(attribute->MaxAttrValueSize));
    memcpy(attribute->AttrValue, &raw,
           attribute->MaxAttrValueSize < 4 ? static_cast<size_t>(attribute->MaxAttrValueSize) : 4);
  }
  info->LastValue = current;
  attribute->ActualAttrValueSize = attribute->MaxAttrValueSize;
}

}  // namespace xdpudp
