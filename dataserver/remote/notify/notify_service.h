// What the notify server's pieces share inside the library: how the notification records
// travel, the server stubs of the three versions and the manager tables they are
// registered with.
#pragma once

#include <cstdint>
#include <memory>

#include "qlbreq/jqds.h"
#include "qlbreq/notify.h"
#include "qrp/qrp.h"
#include "qrp/stub_body.h"
#include "remote_cursor.h"

namespace qlbreq::notify {

// The records of a notification request, read in the sender's representation. A text
// count above the record's maximum or above its 33 characters raises
// QRP1_STC_INVALID_BOUND, as does a buffer count above its maximum or a buffer length
// that says more than the bytes that came.
void ReadNotifyRecord(qrp::StubReader& in, JQDS_NotifyRecord* record);
void ReadEventRecord(qrp::StubReader& in, JQDS_EventRecord* event);

struct RuntimeRelease {
  void operator()(void* block) const { rpc__free(block); }
};
using RuntimeBuffer = std::unique_ptr<JQDS_Buffer, RuntimeRelease>;
// The transmitted buffer, in storage of the runtime.
RuntimeBuffer ReadBuffer(qrp::StubReader& in);

// The manager tables: one routine each.
using NotifyManager90 = uint32_t (*)(handle_t, const JQDS_NotifyRecord*, uint32_t);
using NotifyManager121 = uint32_t (*)(handle_t, const JQDS_EventRecord*, uint32_t);
// Version 130's takes the buffer as it came and its sender's representation: the rows are
// translated only once the notification is known to be good.
using NotifyManager130 = uint32_t (*)(handle_t, const JQDS_EventRecord*, uint32_t, const uint32_t*,
                                      uint32_t, const JQDS_Buffer*, uint32_t);
struct Managers90 {
  NotifyManager90 notify;
};
struct Managers121 {
  NotifyManager121 notify;
};
struct Managers130 {
  NotifyManager130 notify;
};
uint32_t NotifyV130Received(handle_t h, const JQDS_EventRecord* event, uint32_t status,
                            const uint32_t* information, uint32_t retrievalCount,
                            const JQDS_Buffer* received, uint32_t drep);
extern const Managers90 kManagers90;
extern const Managers121 kManagers121;
extern const Managers130 kManagers130;

// The server stub of each version, in the runtime's form for interfaces with managers.
void ServeV90(handle_t h, uint8_t* request, uint32_t requestLength, uint8_t* offered, uint32_t room,
              uint32_t drep, const void* managers, uint8_t** reply, uint32_t* replyLength,
              uint8_t* mustFree, status__t* status);
void ServeV121(handle_t h, uint8_t* request, uint32_t requestLength, uint8_t* offered,
               uint32_t room, uint32_t drep, const void* managers, uint8_t** reply,
               uint32_t* replyLength, uint8_t* mustFree, status__t* status);
void ServeV130(handle_t h, uint8_t* request, uint32_t requestLength, uint8_t* offered,
               uint32_t room, uint32_t drep, const void* managers, uint8_t** reply,
               uint32_t* replyLength, uint8_t* mustFree, status__t* status);

// Registers the three interfaces in order, each success a bit of registered (1 v90, 2 v121,
// 4 v130); the first failure stops and is returned.
int32_t RegisterInterfaces(uint32_t* registered);
// The rows of a version-130 notification as the first cursor keeps them: the five words and
// the retrieval count; with data, the column count C from its first word and, from byte
// 16 C + 4 on, the row-block count, the block lengths and the blocks, copied when there
// are blocks. Every count and length is held to the bytes received before anything is
// copied. 0, 7 without storage, or kRowsPastTheirData.
inline constexpr uint32_t kRowsPastTheirData = 8;
uint32_t BuildRetrieval(const uint32_t* information, uint32_t retrievalCount,
                        const JQDS_DataBuffer* buffer, NotifyRetrieval* record);

// Undoes the registrations the block records; the first failure is returned.
int32_t UnregisterInterfaces(SQL1_NotifyBlock* block);

}  // namespace qlbreq::notify
