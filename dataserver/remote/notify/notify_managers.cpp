// The managers of the three notify-requestor versions. A notification names a request of
// this process: version 90 by the routine or post block and parameter of its notification
// record, versions 121 and 130 by the alias, alias number and eye-catcher of its event
// record; every version must carry back the random token the request's event record was
// sent with. It acts only when that names a live request and the call comes from the host
// of the request's path; then the owner is told through the request's own notification
// record, and a version-130 notification leaves its rows on the request's first cursor.
// Anything else is answered 0, traced, and changes nothing.
#include <cstring>
#include <string>

#include "notify_service.h"
#include "qfn/ras1.h"
#include "qlbcore/notify.h"
#include "qlbcore/qlbds.h"
#include "qlbreq/transmit.h"
#include "remote_path.h"
#include "remote_request.h"

namespace {

using qlbreq::requests::RequestIdentity;
using qlbreq::requests::RequestTokens;
using qlbreq::requests::VisitOutcome;

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");

constexpr uint32_t kStorageShort = 7;
constexpr uint32_t kHostCompare = 0x02;  // socket__equal: the host part only

// The request's own notification record and its path's address, copied out under its lock.
struct Named {
  unsigned char record[kNotifyRecordSize] = {};
  char pathAddress[kNetAddressSize + 1] = {};
};

void CopyOut(RemoteRequest& request, Named* named) {
  std::memcpy(named->record, request.notifyRecord, sizeof named->record);
  const RemotePath* path = qlbreq::requests::PathOf(request);
  if (path != nullptr) std::memcpy(named->pathAddress, path->netAddress, kNetAddressSize);
}

// Whether the call comes from the host of the path's address.
bool FromPathHost(handle_t h, const char* pathAddress) {
  uint8_t caller[104];
  uint32_t callerLength = sizeof caller;
  status__t status = 0;
  rpc__inq_binding(h, caller, &callerLength, &status);
  if (status != 0 || callerLength == 0 || pathAddress[0] == '\0') return false;
  uint8_t host[104];
  uint32_t hostLength = sizeof host;
  socket__from_name(0, pathAddress, static_cast<uint32_t>(std::strlen(pathAddress)), 0, host,
                    &hostLength, &status);
  if (status != 0) return false;
  return socket__equal(caller, callerLength, host, hostLength, kHostCompare, &status) != 0;
}

std::string CallerText(handle_t h) {
  uint8_t caller[104];
  uint32_t length = sizeof caller;
  status__t status = 0;
  rpc__inq_binding(h, caller, &length, &status);
  if (status != 0 || length == 0) return "unknown";
  char name[101] = {};
  uint32_t nameLength = sizeof name - 1;
  uint32_t port = 0;
  socket__to_numeric_name(caller, length, name, &nameLength, &port, &status);
  return status == 0 ? std::string(name, nameLength) : "unknown";
}

uint32_t Refuse(handle_t h, const char* why) {
  RAS1_Printf(&trace, __LINE__, "Event Object validation failed: %s (caller %s)", why,
              CallerText(h).c_str());
  return 0;
}

uint32_t Deliver(const unsigned char* record, uint32_t status) {
  const int32_t rc = sql1lnr(record, static_cast<int32_t>(status));
  if (rc != 0)
    RAS1_Printf(&trace, __LINE__, "SQL1_LocalNotifyRequestor failed status %d\n",
                static_cast<int>(rc));
  if (qfn::RAS1_Level(&trace) & RAS1_DETAIL)
    RAS1_Printf(&trace, __LINE__, "Returning rc = %d (0x%8.8X)", static_cast<int>(rc),
                static_cast<unsigned>(rc));
  return static_cast<uint32_t>(rc);
}

RequestIdentity IdentityOf(const JQDS_EventRecord* event) {
  RequestIdentity identity{};
  identity.alias = event->alias;
  identity.generation = static_cast<int16_t>(event->generation);
  std::memcpy(identity.eyeCatcher, event->eyeCatcher, sizeof identity.eyeCatcher);
  std::memcpy(identity.target, event->routine, sizeof identity.target);
  std::memcpy(identity.parameter, event->parameter, sizeof identity.parameter);
  return identity;
}

// Finds the request an event record names and checks the caller: true with the request's
// own record copied out. Traces why not.
bool NamedByEvent(handle_t h, const JQDS_EventRecord* event, Named* named) {
  int32_t aliasStatus = 0;
  const VisitOutcome outcome = qlbreq::requests::VisitLive(
      IdentityOf(event), [&](RemoteRequest& request) { CopyOut(request, named); }, &aliasStatus);
  if (outcome == VisitOutcome::kAliasFailed) {
    RAS1_Printf(&trace, __LINE__, "Event Object ConvertAlias failed - %d",
                static_cast<int>(aliasStatus));
    return false;
  }
  if (outcome != VisitOutcome::kVisited) {
    Refuse(h, "no live request of that identity");
    return false;
  }
  if (!FromPathHost(h, named->pathAddress)) {
    Refuse(h, "not from the host of the request's path");
    return false;
  }
  return true;
}

constexpr uint32_t kBadRows = qlbreq::notify::kRowsPastTheirData;

}  // namespace

namespace qlbreq::notify {

uint32_t BuildRetrieval(const uint32_t* information, uint32_t retrievalCount,
                        const JQDS_DataBuffer* buffer, NotifyRetrieval* record) {
  std::memcpy(record->information, information, sizeof record->information);
  record->retrievalCount = retrievalCount;
  if (buffer == nullptr || buffer->data == nullptr || buffer->length < 3) return 0;
  const uint8_t* data = buffer->data;
  const uint64_t length = static_cast<uint64_t>(buffer->length) + 1;
  auto word = [&](uint64_t at) {
    uint32_t value;
    std::memcpy(&value, data + at, sizeof value);
    return value;
  };
  const uint64_t columns = word(0);
  const uint64_t blocksAt = 16 * columns + 4;
  if (blocksAt + 4 > length) return kBadRows;
  record->columnCount = static_cast<uint32_t>(columns);
  const int32_t blocks = static_cast<int32_t>(word(blocksAt));
  if (blocks <= 0) return 0;
  uint64_t at = blocksAt + 4;
  if (static_cast<uint64_t>(blocks) > (length - at) / 4) return kBadRows;
  uint64_t rows = 0;
  for (int32_t i = 0; i < blocks; ++i) rows += word(at + 4 * static_cast<uint64_t>(i));
  at += 4 * static_cast<uint64_t>(blocks);
  if (rows > length - at) return kBadRows;
  const size_t copied = static_cast<size_t>(length - blocksAt);
  auto* copy = static_cast<uint8_t*>(qlbdsmal(copied, __FILE__, __LINE__));
  if (copy == nullptr) return kStorageShort;
  std::memcpy(copy, data + blocksAt, copied);
  record->bufferCount = static_cast<uint32_t>(blocks);
  record->dataCopy = copy;
  record->dataLength = copied;
  return 0;
}

}  // namespace qlbreq::notify

namespace {

using qlbreq::notify::BuildRetrieval;

struct RetrievalOwner {
  NotifyRetrieval* record = nullptr;
  ~RetrievalOwner() { qlbreq::requests::FreeRetrieval(record); }
};

struct TranslatedRows {
  JQDS_DataBuffer local{};
  ~TranslatedRows() { NotifyBuffer_free_inst(&local); }
};

// A version-130 notification: once the request is found and the caller checked, the rows
// (through rows(request, translated), which gives the translated buffer or null when they
// fail their bounds) are read and attached under the request's lock, so that nothing of a
// refused notification touches the request or its rowsets.
template <typename Rows>
uint32_t NotifyWithRows(handle_t h, const JQDS_EventRecord* event, uint32_t status,
                        const uint32_t* information, uint32_t retrievalCount, Rows rows) {
  Named named;
  if (!NamedByEvent(h, event, &named)) return 0;
  RetrievalOwner retrieval;
  retrieval.record = qlbreq::requests::NewRetrieval();
  if (retrieval.record == nullptr) {
    RAS1_Printf(&trace, __LINE__, "Storage shortage allocating notify_buffer storage");
    return kStorageShort;
  }
  uint32_t built = 0;
  const VisitOutcome attached =
      qlbreq::requests::VisitLive(IdentityOf(event), [&](RemoteRequest& request) {
        TranslatedRows translated;
        const JQDS_DataBuffer* buffer = rows(request, translated);
        built = buffer == nullptr
                    ? kBadRows
                    : BuildRetrieval(information, retrievalCount, buffer, retrieval.record);
        if (built != 0) return;
        // In place of (and freeing) an earlier record.
        qlbreq::requests::AttachRetrieval(request, retrieval.record);
        retrieval.record = nullptr;
        CopyOut(request, &named);
      });
  if (attached != VisitOutcome::kVisited)
    return Refuse(h, "the request ended before its rows were attached");
  if (built == kBadRows) {
    RAS1_Printf(&trace, __LINE__, "Notification rows refused: counts pass the bytes received");
    return 0;
  }
  if (built != 0) return built;
  return Deliver(named.record, status);
}

}  // namespace

namespace qlbreq::notify {

uint32_t NotifyV130Received(handle_t h, const JQDS_EventRecord* event, uint32_t status,
                            const uint32_t* information, uint32_t retrievalCount,
                            const JQDS_Buffer* received, uint32_t drep) {
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(
      __LINE__, NotifyWithRows(h, event, status, information, retrievalCount,
                               [&](RemoteRequest& request,
                                   TranslatedRows& translated) -> const JQDS_DataBuffer* {
                                 // The rows are translated for the request's first rowset: only for
                                 // the request the notification names.
                                 if (received->length >= 0 && received->word != request.aliasToken)
                                   return nullptr;
                                 if (NotifyBuffer_from_xmit(drep, received, &translated.local) != 0)
                                   return nullptr;
                                 return &translated.local;
                               }));
}

}  // namespace qlbreq::notify

extern "C" {

uint32_t SQL1_NotifyRequestor(handle_t h, const JQDS_NotifyRecord* received, uint32_t status) {
  qfn::TraceFlow flow(&trace, __LINE__);
  RequestTokens tokens{};
  tokens.kind = received->type;
  std::memcpy(tokens.target, received->routine, sizeof tokens.target);
  std::memcpy(tokens.parameter, received->parameter, sizeof tokens.parameter);
  Named named;
  const VisitOutcome outcome = qlbreq::requests::VisitLiveByTokens(
      tokens, [&](RemoteRequest& request) { CopyOut(request, &named); });
  if (outcome != VisitOutcome::kVisited)
    return flow.Exit(__LINE__, Refuse(h, "no live request with that notification"));
  if (!FromPathHost(h, named.pathAddress))
    return flow.Exit(__LINE__, Refuse(h, "not from the host of the request's path"));
  return flow.Exit(__LINE__, Deliver(named.record, status));
}

uint32_t SQL1_V121_NotifyRequestor(handle_t h, const JQDS_EventRecord* event, uint32_t status) {
  qfn::TraceFlow flow(&trace, __LINE__);
  Named named;
  if (!NamedByEvent(h, event, &named)) return flow.Exit(__LINE__, 0u);
  return flow.Exit(__LINE__, Deliver(named.record, status));
}

uint32_t SQL1_V130_NotifyRequestor(handle_t h, const JQDS_EventRecord* event, uint32_t status,
                                   const uint32_t* information, uint32_t retrievalCount,
                                   const JQDS_DataBuffer* buffer) {
  qfn::TraceFlow flow(&trace, __LINE__);
  return flow.Exit(__LINE__,
                   NotifyWithRows(h, event, status, information, retrievalCount,
                                  [&](RemoteRequest&, TranslatedRows&) { return buffer; }));
}

}  // extern "C"
