// The cursor handlers that move row buffers and cursor attributes: from the rows a
// notification left on the client, or from the server.
#include <cstring>

#include "remote_cursor.h"
#include "remote_path.h"
#include "remote_request.h"
#include "wire_builders.h"

using namespace qlbreq::paths;

namespace {

RAS1_EPB trace = RAS1_EPB_INIT("QLBREQ");
constexpr uint32_t kObjectKindCursor = 5;

RemotePath* PathOf(const RemoteCursor* cursor) {
  const auto* request = static_cast<const RemoteObjectCommon*>(cursor->common.owner);
  return static_cast<RemotePath*>(request->owner);
}

// The common frame: an exception gives 1002, an invalidated path 155 before any work.
template <typename Work>
int32_t Framed(RemoteCursor* cursor, Work work) {
  qfn::TraceFlow flow(&trace, __LINE__);
  try {
    RemotePath* path = PathOf(cursor);
    if (AnswerInvalidated(path, &trace)) return flow.Exit(__LINE__, kStatusInvalidated);
    return flow.Exit(__LINE__, work(path));
  } catch (...) {
    return flow.Exit(__LINE__, kStatusAbend);
  }
}

uint32_t LoadWord(const uint8_t* at) {
  uint32_t word;
  std::memcpy(&word, at, sizeof word);
  return word;
}

// The next stored buffer; every length is held to the copy's bytes.
int32_t SendLocal(NotifyRetrieval& record, unsigned char* buffer, uint32_t* length) {
  const uint8_t* begin = record.dataCopy;
  const uint8_t* end = begin + record.dataLength;
  const uint8_t* table = begin + sizeof(uint32_t);
  const uint8_t* firstBuffer = table + sizeof(uint32_t) * record.bufferCount;
  if (firstBuffer > end) return 8;
  const uint8_t* lengthAt = record.currentLength;
  const uint8_t* position = record.readPosition;
  uint32_t number = record.bufferNumber;
  if (lengthAt == nullptr) {
    lengthAt = table;
    position = firstBuffer;
    number = 1;
  } else {
    if (number >= record.bufferCount) return kStatusNoMoreBuffers;
    position += LoadWord(lengthAt);
    lengthAt += sizeof(uint32_t);
    ++number;
  }
  const uint32_t size = LoadWord(lengthAt);
  if (position > end || size > static_cast<size_t>(end - position)) return 8;
  if (size > *length) return kStatusBufferTooSmall;
  std::memcpy(buffer, position, size);
  *length = size;
  record.currentLength = lengthAt;
  record.readPosition = position;
  record.bufferNumber = number;
  return number == record.bufferCount ? kStatusLastBuffer : 0;
}

bool HasLocalRows(const RemoteCursor* cursor) {
  return cursor->retrieval != nullptr && cursor->retrieval->bufferCount > 0 &&
         cursor->retrieval->dataCopy != nullptr;
}

}  // namespace

extern "C" {

int32_t vdm1nsb(SQL1_HANDLE*, RemoteCursor* cursor, uint32_t tag, unsigned char* buffer,
                uint32_t* length) {
  return Framed(cursor, [&](RemotePath* path) {
    {
      std::lock_guard<std::mutex> lock(qlbreq::requests::RecordLockOf(cursor));
      if (HasLocalRows(cursor)) return SendLocal(*cursor->retrieval, buffer, length);
    }
    JQDS_DataBuffer descriptor{tag, -1, static_cast<int32_t>(*length) - 1, buffer};
    const auto status = static_cast<int32_t>(
        JQDSIP_SendBuffer(cursor->binding, cursor->remoteRowsetId, &descriptor));
    PostCallCheck(path, status);
    if (descriptor.length >= -1 && descriptor.length < static_cast<int32_t>(*length))
      *length = static_cast<uint32_t>(descriptor.length + 1);
    return status;
  });
}

int32_t vdm1ngca(SQL1_HANDLE*, RemoteCursor* cursor, SQL1_AttributeList* list, uint32_t* length,
                 void* values) {
  return Framed(cursor, [&](RemotePath* path) {
    std::unique_lock<std::mutex> lock(qlbreq::requests::RecordLockOf(cursor));
    if (cursor->retrieval != nullptr) {
      const int32_t count = list != nullptr ? list->count : 0;
      for (int32_t i = 0; i < count; ++i) {
        SQL1_AttributePair& pair = list->pairs[i];
        if (pair.code == 3) {
          pair.value = static_cast<int32_t>(cursor->retrieval->information[0]);
        } else if (pair.code == 4) {
          pair.value = static_cast<int32_t>(cursor->retrieval->information[1]);
        } else {
          if (qfn::RAS1_Level(&trace) & RAS1_ERROR)
            RAS1_Printf(&trace, __LINE__, "Invalid Rowset Attribute [%d/%d] type %d", i + 1, count,
                        pair.code);
          return kStatusBadRowsetAttribute;
        }
      }
      return 0;
    }
    lock.unlock();
    JQDS_DataBuffer descriptor{0, -1, length != nullptr ? static_cast<int32_t>(*length) - 1 : -1,
                               static_cast<uint8_t*>(values)};
    JQDS_AttributeList* wire = PackAttributeList(list);
    const auto status = static_cast<int32_t>(JQDSIP_GetAttributes(
        cursor->binding, cursor->remoteRowsetId, kObjectKindCursor, wire, &descriptor));
    UnpackAttributeList(list, wire);
    PostCallCheck(path, status);
    return status;
  });
}

int32_t vdm1nsca(SQL1_HANDLE*, RemoteCursor* cursor, SQL1_AttributeList* list, uint32_t length,
                 void* values) {
  return Framed(cursor, [&](RemotePath* path) {
    JQDS_DataBuffer descriptor{0, static_cast<int32_t>(length) - 1,
                               static_cast<int32_t>(length) - 1, static_cast<uint8_t*>(values)};
    JQDS_AttributeList* wire = PackAttributeList(list);
    const auto status = static_cast<int32_t>(JQDSIP_SetAttributes(
        cursor->binding, cursor->remoteRowsetId, kObjectKindCursor, wire, &descriptor));
    if (wire != nullptr) wire->lastIndex = -1;
    UnpackAttributeList(list, wire);
    PostCallCheck(path, status);
    return status;
  });
}

int32_t vdm1nrc(SQL1_HANDLE*, RemoteCursor* cursor) {
  return Framed(cursor, [&](RemotePath* path) {
    {
      std::lock_guard<std::mutex> lock(qlbreq::requests::RecordLockOf(cursor));
      if (HasLocalRows(cursor)) {
        cursor->retrieval->currentLength = nullptr;
        return 0;
      }
    }
    const auto status =
        static_cast<int32_t>(JQDSIP_ResetCursor(cursor->binding, cursor->remoteRowsetId));
    PostCallCheck(path, status);
    return status;
  });
}

int32_t vdm1nsr(SQL1_HANDLE*, RemoteCursor* cursor, int32_t count) {
  return Framed(cursor, [&](RemotePath* path) {
    const auto status = static_cast<int32_t>(
        JQDSIP_SkipRows(cursor->binding, cursor->remoteRowsetId, static_cast<uint32_t>(count)));
    PostCallCheck(path, status);
    return status;
  });
}

}  // extern "C"
