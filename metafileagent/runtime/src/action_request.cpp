// The collector's action request into an action entry.
#include "xdpudp/action_request.h"

#include <cstring>
#include <vector>

#include "runtime_trace.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/automation_server.h"
#include "xdpudp/data_field.h"
#include "xdpudp/storage.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB request_trace = {"action_request", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

char* CopyValue(const uint8_t* value, int32_t length, const char* what, ActionEntry* entry) {
  size_t size = strnlen(reinterpret_cast<const char*>(value), static_cast<size_t>(length));
  auto* copy = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(size) + 1));
  if (copy == nullptr) {
    RUNTIME_ERROR(request_trace, "***** Unable to allocate %d bytes for %s, ActionEntry @%p\n",
                  length + 1, what, static_cast<void*>(entry));
    return nullptr;
  }
  memcpy(copy, value, size);
  return copy;
}

// Replaces *text with the new copy (a field sent twice keeps the last value).
void StoreText(char** text, char* copy) {
  QAV0_FreeStorage(text);
  *text = copy;
}

}  // namespace

namespace xdpudp {

void FillActionEntry(ActionEntry* entry, const uint8_t* message, int32_t length) {
  entry->ActionFieldCount = 0;
  if (message == nullptr || length <= 4) return;
  // The decoder converts values in place: it works on a copy.
  std::vector<uint8_t> copy(message, message + length);
  uint8_t* cursor = copy.data() + 4;
  const uint8_t* end = copy.data() + length;
  uint8_t* value = nullptr;
  int32_t valueLength = 0;
  // The request type comes first.
  if (QAV0_ExtractDataField(&cursor, end, &value, &valueLength, nullptr) < 0) return;
  int32_t id;
  // The fields run to the message's end; one read past it would only trace an error.
  while (cursor < end &&
         (id = QAV0_ExtractDataField(&cursor, end, &value, &valueLength, nullptr)) >= 0) {
    switch (id) {
      case kActionTypeField:
      case kActionUTF8Field: {
        if (valueLength < 2) break;
        uint16_t number;
        memcpy(&number, value, sizeof(number));
        if (id == kActionTypeField) {
          entry->ActionType = static_cast<int16_t>(number);
          ++entry->ActionFieldCount;
        } else {
          entry->ActionUTF8 = static_cast<int16_t>(number);
        }
        break;
      }
      case kActionIDField: {
        if (valueLength < 4) break;
        uint32_t number;
        memcpy(&number, value, sizeof(number));
        entry->ActionID = static_cast<int32_t>(number);
        ++entry->ActionFieldCount;
        break;
      }
      case kActionParmField:
        StoreText(&entry->ActionParm, CopyValue(value, valueLength, "ActionParm", entry));
        break;
      case kActionOwnerField:
        StoreText(&entry->ActionOwner, CopyValue(value, valueLength, "ActionOwner", entry));
        ++entry->ActionFieldCount;
        break;
      case kActionNameField:
        StoreText(&entry->ActionName, CopyValue(value, valueLength, "ActionName", entry));
        ++entry->ActionFieldCount;
        break;
      case kActionSourceNodeField:
        StoreText(&entry->SourceNode, CopyValue(value, valueLength, "ActionSourceNode", entry));
        ++entry->ActionFieldCount;
        break;
      default:
        RUNTIME_ERROR(request_trace, "***** Unexpected DCH data field ignored %d\n", id);
        break;
    }
  }
}

void ProvideAction(DP_Anchor* anchor, const uint8_t* message, int32_t length) {
  ActionEntry* entry = QAVP_AllocateActionEntry(anchor);
  if (entry == nullptr) {
    RUNTIME_ERROR(request_trace, "***** Unable to allocate ActionEntry object for pDPAB @%p\n",
                  static_cast<void*>(anchor));
    return;
  }
  {
    // The entry is on pXE already: the automation server's duplicate check reads it under
    // its lock meanwhile.
    BSS1_GetLock(&entry->EntryLock);
    FillActionEntry(entry, message, length);
    BSS1_ReleaseLock(&entry->EntryLock);
  }
  RUNTIME_DETAIL(
      request_trace, "DCH action request %d <%s> for <%s>, parameters <%s>\n", entry->ActionID,
      entry->ActionName != nullptr ? entry->ActionName : "",
      entry->SourceNode != nullptr ? entry->SourceNode : "",
      MaskActionParameters(entry->ActionParm != nullptr ? entry->ActionParm : "").c_str());
  QAVP_EnqueueActionToServer(anchor, entry);
}

}  // namespace xdpudp
