// The handlers of a remote request (rowsets accessed and released, a sample, attributes)
// and the cursor handlers the rowset layer calls when a rowset is made ready (begin a
// retrieval, the column count, the column list). Where a notification left rows on the
// request, its retrieval record answers instead of the server; that record is read and
// freed under the request's lock, which the notify server attaches it under.
#include <cstring>
#include <memory>

#include "qfn/ras1.h"
#include "qlbcore/access_plan.h"
#include "qlbcore/qlbds.h"
#include "qlbcore/request.h"
#include "remote_path.h"
#include "request_registry.h"
#include "rowset.h"
#include "wire_builders.h"

using namespace qlbreq::paths;
using namespace qlbreq::requests;

namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");
constexpr uint32_t kObjectKindRequest = 4;
constexpr uint16_t kSampleGiven = 14;  // the 16-bit field of a sample that says it has data

RemotePath* PathOfCursor(const RemoteCursor* cursor) {
  return PathOf(*static_cast<const RemoteRequest*>(cursor->common.owner));
}

// The common frame: an exception gives 1002.
template <typename Work>
int32_t Framed(Work work) {
  qfn::TraceFlow flow(&trace, __LINE__);
  try {
    return flow.Exit(__LINE__, work());
  } catch (...) {
    return flow.Exit(__LINE__, kStatusAbend);
  }
}

// A server call on the path: 155 without it on an invalidated path, else the call and the
// post-call check.
template <typename Call>
int32_t ServerCall(RemotePath* path, Call call) {
  if (AnswerInvalidated(path, &trace)) return kStatusInvalidated;
  const auto status = static_cast<int32_t>(call());
  PostCallCheck(path, status);
  return status;
}

// What a column element receives, by its byte position in the request base's 216-byte
// column element: the description's first 16-bit field (4), its first 32-bit field (140),
// its last three 16-bit fields (144, 146, 88) and its second 32-bit field (184, the
// column's flags).
struct DescriptionValues {
  uint16_t at4;
  uint32_t at140;
  uint16_t at144;
  uint16_t at146;
  uint16_t at88;
  uint32_t at184;
};

// The element fields those positions name.
void Place(ColumnDescriptor& column, const DescriptionValues& v, bool wholeFlags) {
  column.columnId = v.at4;
  column.currentLength = static_cast<int32_t>(v.at140);
  column.sqlType = static_cast<int16_t>(v.at144);
  column.rowOffset = static_cast<int16_t>(v.at146);
  column.secondValue = static_cast<int16_t>(v.at88);
  if (wholeFlags)
    column.columnFlags = v.at184;
  else if (v.at184 == 1)
    column.columnFlags |= VRS_COLUMN_VARYING;
}

}  // namespace

extern "C" {

int32_t vdm1nars(uint32_t, RemoteRequest* request) {
  return Framed([&] {
    return ServerCall(PathOf(*request), [&] {
      return JQDSIP_AccessRowsets(request->binding, request->remoteRequestId);
    });
  });
}

int32_t vdm1nrrs(uint32_t, RemoteRequest* request) {
  return Framed([&] {
    RemoteCursor* cursor = qlbreq::requests::RetrievalCursor(*request);
    bool call = true;
    if (cursor != nullptr) {
      std::unique_ptr<NotifyRetrieval, decltype(&FreeRetrieval)> record(nullptr, &FreeRetrieval);
      {
        std::lock_guard<std::mutex> lock(request->lock);
        record.reset(cursor->retrieval);
        cursor->retrieval = nullptr;
      }
      // Rows that came with the notification: the server holds none to release.
      if (record != nullptr) call = record->dataCopy == nullptr && record->information[1] != 0;
    }
    request->common.dataManagerWord = 0;
    if (!call) return 0;
    return ServerCall(PathOf(*request), [&] {
      return JQDSIP_ReleaseRowsets(request->binding, request->remoteRequestId);
    });
  });
}

int32_t vdm1nts(uint32_t, RemoteRequest* request, uint32_t a, uint32_t b, void* sample, void*,
                uint32_t size) {
  return Framed([&] {
    uint16_t given = 0;
    if (sample != nullptr && size >= kSampleGiven + 2)
      std::memcpy(&given, static_cast<const unsigned char*>(sample) + kSampleGiven, 2);
    JQDS_DataBuffer buffer{0, -1, -1, nullptr};
    if (given != 0)
      buffer = JQDS_DataBuffer{0, static_cast<int32_t>(size) - 1, static_cast<int32_t>(size) - 1,
                               static_cast<uint8_t*>(sample)};
    return ServerCall(PathOf(*request), [&] {
      return JQDSIP_TakeSample(request->binding, request->remoteRequestId, a, b, &buffer);
    });
  });
}

int32_t vdm1nrgpa(uint32_t, RemoteRequest* request, SQL1_AttributeList* attributes, uint32_t* size,
                  void* data) {
  return Framed([&] {
    return GetObjectAttributes(PathOf(*request), request->binding, request->remoteRequestId,
                               kObjectKindRequest, attributes, size, data, &trace);
  });
}

int32_t vdm1nrspa(uint32_t, RemoteRequest* request, SQL1_AttributeList* attributes, uint32_t length,
                  void* data) {
  return Framed([&] {
    return SetObjectAttributes(PathOf(*request), request->binding, request->remoteRequestId,
                               kObjectKindRequest, attributes, length, data, &trace);
  });
}

int32_t vdm1nbr(SQL1_HANDLE*, RemoteCursor* cursor, uint32_t* information, uint32_t* count) {
  return Framed([&] {
    {
      std::lock_guard<std::mutex> lock(RecordLockOf(cursor));
      if (const NotifyRetrieval* record = cursor->retrieval; record != nullptr) {
        std::memcpy(information, record->information, sizeof record->information);
        *count = record->retrievalCount;
        // What the request base's close and destroy look at.
        static_cast<RemoteRequest*>(cursor->common.owner)->common.dataManagerWord = 1;
        return 0;
      }
    }
    return ServerCall(PathOfCursor(cursor), [&] {
      return JQDSIP_BeginRetrieval(cursor->binding, cursor->remoteRowsetId, information, count);
    });
  });
}

int32_t vdm1ngcc(SQL1_HANDLE*, RemoteCursor* cursor, uint32_t* count) {
  return Framed([&] {
    const int32_t status = ServerCall(PathOfCursor(cursor), [&] {
      return JQDSIP_GetColumnCount(cursor->binding, cursor->remoteRowsetId, &cursor->columnCount);
    });
    if (status == 0) *count = cursor->columnCount;
    return status;
  });
}

int32_t vdm1ngcl(SQL1_HANDLE*, RemoteCursor* cursor, ColumnDescriptor* columns) {
  return Framed([&] {
    RemotePath* path = PathOfCursor(cursor);
    if (AnswerInvalidated(path, &trace)) return kStatusInvalidated;
    const uint32_t c = cursor->columnCount;
    if (c == 0) return 0;
    if (c > VRS_LARGEST_COLUMN_COUNT) return VRS_TOO_MANY_COLUMNS;
    // The descriptions come into an area of their own, never into the caller's elements.
    auto descriptions = std::make_unique<JQDS_ColumnDescription[]>(c);
    uint32_t last = c - 1;
    const auto status = static_cast<int32_t>(
        JQDSIP_GetColumnList(cursor->binding, cursor->remoteRowsetId, &last, descriptions.get()));
    if (status == 0) {
      const bool wholeFlags = (path->capabilities & 0x2) != 0;
      for (uint32_t i = 0; i <= last && i < c; ++i) {
        const JQDS_ColumnDescription& d = descriptions[i];
        Place(columns[i], {d.field1, d.field3, d.field5, d.field6, d.field7, d.field4}, wholeFlags);
      }
    }
    PostCallCheck(path, status);
    return status;
  });
}

}  // extern "C"
