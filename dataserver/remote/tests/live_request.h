// A live request of this process for the notify server's tests: one cursor, on a path to
// the host the address names, its alias reserved and registered as live while it lives;
// with a rowset for notifications whose rows are translated. Its event record (sentEvent)
// is what a server would have been sent: an exit-routine notification, alias number 7.
#pragma once

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "qfn/anc1.h"
#include "remote_path.h"
#include "remote_request.h"
#include "request_registry.h"
#include "rowset.h"

struct TestLiveRequest {
  explicit TestLiveRequest(const char* netAddress, bool withRowset = false) {
    std::snprintf(path.netAddress, sizeof path.netAddress, "%s", netAddress);
    const char* bracket = std::strchr(path.netAddress, '[');
    path.hostLength = static_cast<uint16_t>(bracket != nullptr ? bracket - path.netAddress
                                                               : std::strlen(path.netAddress));
    std::memcpy(request.common.eyeCatcher, "RPXR", 4);
    request.common.aliasNumber = 7;
    request.common.owner = &path;
    std::memcpy(cursor.common.eyeCatcher, "RPCS", 4);
    cursor.common.owner = &request;
    request.cursorList.first = &cursor;
    request.cursors = &cursor;
    request.cursorCount = 1;
    if (withRowset) {
      SQL1_HANDLE cursorHandle{1, 336, nullptr};
      const uint32_t options = 0;
      if (VRS11_CreateRowset(nullptr, &options, cursorHandle, nullptr, &rowsetHandle) == 0) {
        rowsets[0] = {static_cast<uint32_t>(rowsetHandle.number), rowsetHandle.object};
        request.rowsetHandles = rowsets;
      }
    }
    ANC1_ReserveAlias(&request.aliasToken, &request);
    const uint32_t kind = 2;
    std::memcpy(request.notifyRecord, &kind, 4);
    std::memcpy(request.notifyRecord + 16, "\x11\x22\x33\x44\x55\x66\x77\x00", 8);
    JQDS_EventRecord& event = request.sentEvent;
    event.alias = request.aliasToken;
    event.generation = request.common.aliasNumber;
    std::memcpy(event.eyeCatcher, "RPXR", 4);
    event.word = kind;
    std::memcpy(event.routine, "\xA1\xB2\xC3\xD4", 4);
    std::memcpy(event.parameter, "\x0A\x0B\x0C\x0D", 4);
    std::strcpy(event.text, "SAMPLE");
    event.textLength = 6;
    qlbreq::requests::RegisterLive(&request);
  }
  ~TestLiveRequest() {
    qlbreq::requests::UnregisterLive(&request);
    qlbreq::requests::FreeAllRetrievals(request);
    ANC1_ReleaseAlias(request.aliasToken);
    if (rowsetHandle.object != nullptr)
      VRS11_DestroyRowset(&rowsetHandle, reinterpret_cast<Rowset*>(rowsetHandle.object));
  }
  TestLiveRequest(const TestLiveRequest&) = delete;
  TestLiveRequest& operator=(const TestLiveRequest&) = delete;

  // The event record of this request one generation later (or as it is, for 0).
  JQDS_EventRecord Event(int16_t generationStep = 0) const {
    JQDS_EventRecord event = request.sentEvent;
    event.generation = static_cast<uint16_t>(request.common.aliasNumber + generationStep);
    return event;
  }
  NotifyRetrieval* Retrieval() {
    std::lock_guard<std::mutex> lock(request.lock);
    return cursor.retrieval;
  }
  // The first cursor's retrieval record as it is now, copied under the request's lock.
  struct Snapshot {
    const NotifyRetrieval* address = nullptr;
    NotifyRetrieval fields{};
    std::vector<uint8_t> data;
  };
  Snapshot Take() {
    std::lock_guard<std::mutex> lock(request.lock);
    Snapshot snapshot;
    snapshot.address = cursor.retrieval;
    if (cursor.retrieval != nullptr) {
      snapshot.fields = *cursor.retrieval;
      if (cursor.retrieval->dataCopy != nullptr)
        snapshot.data.assign(cursor.retrieval->dataCopy,
                             cursor.retrieval->dataCopy + cursor.retrieval->dataLength);
    }
    return snapshot;
  }

  RemotePath path{};
  RemoteRequest request{};
  RemoteCursor cursor{};
  SQL1_HANDLE rowsetHandle{};
  VRS_RowsetHandle rowsets[1] = {};
};
