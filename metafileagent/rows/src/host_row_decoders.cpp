// The decoders of dp_offline and dp_data for the in-process data collector: the handle's
// source named to the host, and a row's values turned into text at their slots.
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfn/bss1.h"
#include "request_fields.h"
#include "rows_trace.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/entries.h"
#include "xdpudp/host_decoders.h"
#include "xdpudp/host_handles.h"
#include "xdpudp/model.h"
#include "xdpudp/trace_component.h"

// The pair the host receives: the layout its interface declares.
struct QAVP_AttributePair {
  const char* name;
  const char* value;
};

namespace {

RAS1_EPB rows_trace = {"host_row_decoders", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr size_t kAttrNameLimit = 200;
constexpr int kMaxScale = 10;
constexpr const char* kRowTypes = "#%&+-.<>?ACDGIKLNRSTUZ";
constexpr const char* k64BitTypes = "+&-.><";

bool Has(const char* set, char type) { return type != '\0' && strchr(set, type) != nullptr; }

void UnknownHandle(uint32_t handle) {
  ROWS_ERROR(rows_trace, "Error: Unable to locate data source for handle <%u>\n", handle);
}

// The text of a 64-bit field's decimal digits, at most 64 characters.
int64_t DecimalField(const uint8_t* value, int32_t length) {
  char text[65];
  size_t kept = static_cast<size_t>(length < 64 ? (length > 0 ? length : 0) : 64);
  memcpy(text, value, kept);
  text[kept] = '\0';
  return strtoll(text, nullptr, 10);
}

// The value of one field into the slot's buffer of size bytes, as the host reads it.
void FillValue(const AttributeEntry* attribute, const uint8_t* value, int32_t length, char* buffer,
               int32_t size) {
  memset(buffer, 0, static_cast<size_t>(size));
  char type = attribute->AttrType;
  if (QAVP_IsNumericAttributeType(type) != 0) {
    int scale = attribute->AttrScale;
    if (scale > 0) {
      if (scale > kMaxScale) scale = kMaxScale;
      double number;
      if (Has(k64BitTypes, type)) {
        number = static_cast<double>(DecimalField(value, length));
      } else {
        int32_t raw = 0;
        memcpy(&raw, value, static_cast<size_t>(length < 4 ? length : 4));
        number = raw;
      }
      snprintf(buffer, static_cast<size_t>(size), "%.*f", scale, number / std::pow(10.0, scale));
      return;
    }
    switch (attribute->MaxAttrValueSize) {
      case 2: {
        int16_t raw = 0;
        memcpy(&raw, value, static_cast<size_t>(length < 2 ? length : 2));
        snprintf(buffer, static_cast<size_t>(size), "%d", raw);
        return;
      }
      case 4: {
        uint32_t raw = 0;
        memcpy(&raw, value, static_cast<size_t>(length < 4 ? length : 4));
        snprintf(buffer, static_cast<size_t>(size), "%u", raw);
        return;
      }
      case 24:
        snprintf(buffer, static_cast<size_t>(size), "%.*s", length < 64 ? length : 64,
                 reinterpret_cast<const char*>(value));
        return;
      default:
        return;
    }
  }
  int32_t most = attribute->MaxAttrValueSize < size - 1 ? attribute->MaxAttrValueSize : size - 1;
  memcpy(buffer, value, static_cast<size_t>(length < most ? (length > 0 ? length : 0) : most));
}

const char* Description(const SourceEntry* source) {
  if (source->pFSCB != nullptr && source->pFSCB->CurrentSpecFileName != nullptr)
    return source->pFSCB->CurrentSpecFileName;
  return source->pSourceString != nullptr ? source->pSourceString : "";
}

// The name the host is told for the handle's source. The source's server renames and
// frees it under the source's lock; the link thread already holds the lock of the source
// it steps.
std::string NodeName(const DCHcomm* comm, SourceEntry* source) {
  bool held = comm != nullptr && comm->pSteppedSource == source;
  if (!held) BSS1_GetLock(&source->EntryLock);
  std::string name = source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
  if (!held) BSS1_ReleaseLock(&source->EntryLock);
  return name;
}

}  // namespace

int QAVP_ExtractdpOffline(DCHcomm* comm, uint8_t* message, int32_t size, uint8_t* position) {
  xdpudp::RequestFields fields(message, size, position);
  uint32_t handle = 0;
  if (!fields.TakeU32(QAVP_FIELD_HANDLE, &handle)) {
    ROWS_ERROR(rows_trace, "Error: dataType of DCH_handle missing: %d\n", fields.NextId());
    return 1;
  }
  GNXhandleEntry* entry = QAVP_FindGNXhandleEntry(comm, handle);
  if (entry == nullptr || entry->AEptr == nullptr || entry->TEptr == nullptr ||
      entry->SEptr == nullptr) {
    UnknownHandle(handle);
    return 0;
  }
  xdpudp::HostCallScope call(comm);
  QAVP_StatusCallbackRoutine routine = comm->pStatusCallbackFunc.load();
  if (routine != nullptr) {
    std::string source = NodeName(comm, entry->SEptr);
    QAVP_PerformStatusCallback(routine, entry->AEptr->ApplName, entry->TEptr->TableName,
                               source.c_str(), 0);
  }
  return 0;
}

int QAVP_ExtractdpData(DCHcomm* comm, uint8_t* message, int32_t size, uint8_t* position) {
  xdpudp::RequestFields fields(message, size, position);
  uint32_t handle = 0;
  if (!fields.TakeU32(QAVP_FIELD_HANDLE, &handle)) {
    ROWS_ERROR(rows_trace, "Error: dataType of DCH_handle missing: %d\n", fields.NextId());
    return 1;
  }
  unsigned control = 0x11;
  uint8_t* controlValue = nullptr;
  int32_t controlLength = 0;
  if (fields.TakeValue(QAVP_FIELD_CONTROL, nullptr, &controlValue, &controlLength) &&
      controlLength >= 2) {
    uint16_t raw = 0;
    memcpy(&raw, controlValue, 2);
    control = raw;
  }
  GNXhandleEntry* entry = QAVP_FindGNXhandleEntry(comm, handle);
  if (entry == nullptr) {
    UnknownHandle(handle);
    return 1;
  }
  QAVP_AttributePair pairs[kGNXhandleSlots] = {};
  int count = 0;
  char name[kAttrNameLimit + 1];
  while (fields.TakeText(QAVP_FIELD_ATTR_NAME, name, kAttrNameLimit)) {
    ++count;
    AttributeEntry* attribute = QAVP_LocateAttributeByHandleEntry(entry, name);
    if (attribute == nullptr) {
      ROWS_ERROR(rows_trace, "Error: Unable to locate attrName <%s> with handle <%d>\n", name,
                 static_cast<int>(handle));
      return 1;
    }
    if (!Has(kRowTypes, attribute->AttrType)) {
      ROWS_ERROR(rows_trace,
                 "Error: attrType <%c> attrName <%s> controlField <%02x> not part of registered "
                 "attributes.\n",
                 attribute->AttrType, name, control);
      return 1;
    }
    char type[2] = {attribute->AttrType, '\0'};
    uint8_t* value = nullptr;
    int32_t length = 0;
    if (!fields.TakeValue(QAVP_FIELD_ATTR_VALUE, type, &value, &length)) return 0;
    int slot = QAVP_LocateAttributeArrayIndex(entry, name);
    if (slot < 0) {
      --count;  // not accessible: the host never sees it
      continue;
    }
    FillValue(attribute, value, length, entry->attrValueArray[slot], entry->attrValueSize[slot]);
    pairs[slot] = {entry->attrNameArray[slot], entry->attrValueArray[slot]};
  }
  if (entry->AEptr == nullptr || entry->TEptr == nullptr || entry->SEptr == nullptr) {
    UnknownHandle(handle);
    return 0;
  }
  xdpudp::HostCallScope call(comm);
  QAVP_DataCallbackRoutine routine = comm->pDataCallbackFunc.load();
  if (routine != nullptr) {
    std::string source = NodeName(comm, entry->SEptr);
    QAVP_PerformDataCallback(routine, entry->AEptr->ApplName, entry->TEptr->TableName,
                             source.c_str(), Description(entry->SEptr), pairs, count);
  }
  return 0;
}
