// The dp_data request of a source's row.
#include "xdpudp/data_message.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "qfn/bytes.h"
#include "rows_trace.h"
#include "xdpudp/anchor.h"
#include "xdpudp/collector_messages.h"
#include "xdpudp/collector_requests.h"
#include "xdpudp/data_field.h"
#include "xdpudp/dch_comm.h"
#include "xdpudp/derived_values.h"
#include "xdpudp/entries.h"
#include "xdpudp/model.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"
#include "xdpudp/trace_component.h"

namespace {

RAS1_EPB data_trace = {"data_message", __FILE__, XDPUDP_TRACE_COMPONENT, 0, 0};

constexpr int32_t kStampSize = 16;
constexpr int32_t kNumberTextSize = 24;

class DataWriter {
 public:
  DataWriter(uint8_t* buffer, int32_t size) : message_(buffer), end_(buffer + size) {
    memset(buffer, 0, static_cast<size_t>(size));
    qfn::StoreBE32(buffer, 4);
  }
  template <typename... Values>
  bool Add(int id, Values... values) {
    return QAV0_FormatDataField(message_, message_ + qfn::LoadBE32(message_), end_, id,
                                values...) >= 0;
  }
  // One attribute: its name and size bytes of its value.
  bool Attribute(const AttributeEntry* a, const void* value, int32_t size) {
    return Add(QAVP_FIELD_ATTR_NAME, static_cast<const void*>(a->AttrName)) &&
           Add(QAVP_FIELD_ATTR_VALUE, value, size, &a->AttrType);
  }
  int32_t Length() const { return static_cast<int32_t>(qfn::LoadBE32(message_)); }

 private:
  uint8_t* message_;
  uint8_t* end_;
};

// An empty attribute takes its metafile default, by its type and size.
void ApplyDefault(AttributeEntry* a) {
  if (a->ActualAttrValueSize != 0 || a->AttrDefault == nullptr) return;
  if (QAVP_IsNumericAttributeType(a->AttrType) != 0) {
    a->ActualAttrValueSize = a->MaxAttrValueSize;
    if (a->MaxAttrValueSize == 4) {
      int32_t number = static_cast<int32_t>(strtol(a->AttrDefault, nullptr, 10));
      memcpy(a->AttrValue, &number, 4);
    } else if (a->MaxAttrValueSize == kNumberTextSize) {
      size_t length = strnlen(a->AttrDefault, kNumberTextSize);
      memcpy(a->AttrValue, a->AttrDefault, length);
      a->AttrValue[length] = '\0';
    } else {
      int16_t number = static_cast<int16_t>(strtol(a->AttrDefault, nullptr, 10));
      memcpy(a->AttrValue, &number, a->MaxAttrValueSize >= 2 ? 2 : a->MaxAttrValueSize);
      if (a->MaxAttrValueSize < 2) a->ActualAttrValueSize = a->MaxAttrValueSize;
    }
    return;
  }
  size_t length = strnlen(a->AttrDefault, static_cast<size_t>(a->MaxAttrValueSize));
  memcpy(a->AttrValue, a->AttrDefault, length);
  a->ActualAttrValueSize = static_cast<int32_t>(length);
}

// The attributes an SNMP application keeps from row to row.
bool KeepsValue(const SourceEntry* source, const AttributeEntry* a) {
  const TableEntry* table = source->pOwnTable;
  const ApplicationEntry* application = table != nullptr ? table->pAE : nullptr;
  if (application != nullptr && application->SNMPappl != 0 &&
      (strcmp(a->AttrName, "Agent_Info") == 0 || strcmp(a->AttrName, "Agent_Name") == 0))
    return true;
  return false;
}

void ClearValue(AttributeEntry* a) {
  memset(a->AttrValue, 0, static_cast<size_t>(a->MaxAttrValueSize) + 1);
  a->ActualAttrValueSize = 0;
  a->AttrValue64 = 0;
}

const char* MonitorFileName(const SourceEntry* source) {
  if (source->pFSCB == nullptr || source->pFSCB->CurrentSpecFileName == nullptr) return nullptr;
  return source->pFSCB->CurrentSpecFileName;
}

}  // namespace

void QAVP_DoDPdata(SourceEntry* source, DCHcomm* comm) {
  if (source == nullptr || comm == nullptr) return;
  if (source->pOutBuffer == nullptr) {
    int32_t size = QAVP_ComputeDCHbufferSize(source);
    if (size < 1) size = 1024;
    source->pOutBuffer = static_cast<char*>(QAV0_GetStorage(size));
    if (source->pOutBuffer == nullptr) {
      comm->status = QAVP_DCH_SEND_FAILED;
      ROWS_ERROR(data_trace, "*** unable to obtain storage for output buffer for SEptr @%p\n",
                 static_cast<void*>(source));
      return;
    }
    source->OutBufferSize = size;
  }
  auto* buffer = reinterpret_cast<uint8_t*>(source->pOutBuffer);
  DataWriter writer(buffer, source->OutBufferSize);
  int32_t sequence = source->DataSequence != 0 ? source->DataSequence : kDefaultDataSequence;
  uint16_t requestType = QAVP_DP_DATA;
  uint32_t handle = source->Handle;
  uint16_t control = static_cast<uint16_t>(sequence);
  writer.Add(QAVP_FIELD_REQUEST_TYPE, static_cast<const void*>(&requestType));
  writer.Add(QAVP_FIELD_HANDLE, static_cast<const void*>(&handle));
  writer.Add(QAVP_FIELD_CONTROL, static_cast<const void*>(&control));

  BSS1_GetLock(&source->SourceAttrLock);
  bool summary = source->SMB != nullptr;
  AttributeEntry* first = summary ? source->pSummaryATR : source->pATR;
  auto next = [summary](AttributeEntry* a) { return summary ? a->pNextSummary : a->pNext; };
  if (source->UsingDerivedAttributes != 0) QAVP_LoadDerivedAttributes(comm->pDPAB, source);
  if (source->UsingDefaultValues != 0)
    for (AttributeEntry* a = first; a != nullptr; a = next(a)) ApplyDefault(a);
  bool keepAll = comm->pDPAB != nullptr && comm->pDPAB->dpLogSE == source;
  int loaded = 0;
  bool fits = true;
  std::vector<AttributeEntry*> sent;  // values cleared once the collector took the row
  for (AttributeEntry* a = first; a != nullptr && fits; a = next(a)) {
    if (a->ActualAttrValueSize > 0 && a->AttrType != 'K' && a->AttrAccessible != 0) {
      int32_t size = a->ActualAttrValueSize;
      if (size > a->MaxAttrValueSize) size = a->MaxAttrValueSize;
      fits = writer.Attribute(a, a->AttrValue, size);
      ++loaded;
      if (!keepAll && !KeepsValue(source, a)) sent.push_back(a);
      continue;
    }
    if (loaded == 0) continue;
    if (strcmp(a->AttrName, "_DataSourceName") == 0) {
      const char* name = source->pSourceNodeName != nullptr ? source->pSourceNodeName : "";
      fits = writer.Attribute(a, name, static_cast<int32_t>(strlen(name)));
      ++loaded;
    } else if (strcmp(a->AttrName, "_MonitorFileName") == 0) {
      if (const char* file = MonitorFileName(source)) {
        fits = writer.Attribute(a, file, static_cast<int32_t>(strlen(file)));
        ++loaded;
      }
    } else if (strcmp(a->AttrName, "_LocalTimeStamp") == 0) {
      char stamp[kStampSize + 1] = {};
      QAV0_GetQuendalTime(stamp);
      if (a->TimeStampFormat == 'Y' && a->MaxAttrValueSize >= kNumberTextSize) {
        int written = QAV0_QuendalTimeToString(stamp, a->AttrValue);
        fits = writer.Attribute(a, a->AttrValue, written);
      } else {
        fits = writer.Attribute(a, stamp, kStampSize);
      }
      ++loaded;
    }
  }
  if (!fits) {
    // The buffer is sized for every attribute at its maximum; a row past it is refused
    // whole rather than sent cut.
    ROWS_ERROR(data_trace, "*** dp_data of SEptr @%p does not fit its output buffer, not sent\n",
               static_cast<void*>(source));
    comm->status = QAVP_DCH_SEND_FAILED;
  } else if (loaded > 0 || sequence == kNoDataSequence || source->SampleSetControl == 0xFF) {
    // The end of a file's copy pass (SampleSetControl 0xFF) goes without attributes: the
    // host sees a row of count 0, its end-of-sample mark.
    for (int sends = 0;; ++sends) {
      comm->TransSeqNumb = source->DCHrequest;
      QAVP_DCHsendAndReceive(writer.Length(), buffer, comm, 0, xdpudp::kDataWaits);
      if (comm->status != QAVP_DCH_SEND_AGAIN) break;
      if (sends + 1 >= xdpudp::kMaxSendAgain) {
        ROWS_ERROR(data_trace, "*** DCH asked %d times to send dp_data again, row given up\n",
                   xdpudp::kMaxSendAgain);
        comm->status = QAVP_DCH_SEND_FAILED;
        break;
      }
    }
  } else {
    comm->status = QAVP_DCH_OK;
    ROWS_ERROR(data_trace, ">>>>>dp_data bypassed. No attribute loaded to transfer\n");
  }
  // A row the collector asks to be sent again after the source's online (synchronization
  // required) keeps its values for that send.
  if (comm->status != QAVP_DCH_SYNC_REQUIRED)
    for (AttributeEntry* a : sent) ClearValue(a);
  BSS1_ReleaseLock(&source->SourceAttrLock);
}
