// The MIB-II system description of a device: one SNMP GET through the engine, from the
// calling thread's own socket.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <ctime>
#include <mutex>

#include "engine_services.h"
#include "qavsnmp/discovery.h"
#include "records.h"
#include "share_caller.h"
#include "xdpudp/local_host.h"
#include "xdpudp/storage.h"

namespace {

constexpr const char* kSysDescr = "1.3.6.1.2.1.1.1.0";
constexpr int kOctetString = 4;
// A block idle this long may be taken over by another thread.
constexpr time_t kTakeOverSeconds = 1800;

std::atomic<uint32_t> request_number{0};

// The calling thread's block, marked in use: its own, an idle one, or a new one.
ShareCallerBlock* TakeBlock(NetworkConfigurationBlock* block) {
  pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  time_t now = time(nullptr);
  std::lock_guard<std::mutex> hold(block->ShareCallerLock);
  ShareCallerBlock* idle = nullptr;
  ShareCallerBlock* last = nullptr;
  for (ShareCallerBlock* caller = block->pSCB; caller != nullptr; caller = caller->pNext) {
    last = caller;
    if (caller->ThreadId == self && !caller->InUse) {
      caller->InUse = true;
      return caller;
    }
    if (idle == nullptr && !caller->InUse && now - caller->LastUsed > kTakeOverSeconds)
      idle = caller;
  }
  if (idle == nullptr) {
    idle = qavsnmp::NewRecord<ShareCallerBlock>();
    if (idle == nullptr) return nullptr;
    sockaddr_storage bound{};
    int error = 0;
    idle->Socket = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, 0, reinterpret_cast<sockaddr*>(&bound),
                                        0, &error, 0);
    if (last == nullptr)
      block->pSCB = idle;
    else
      last->pNext = idle;
  }
  idle->ThreadId = self;
  idle->InUse = true;
  return idle;
}

}  // namespace

namespace qavsnmp {

void ReleaseShareCallerBlocks(ShareCallerBlock* head) {
  while (head != nullptr) {
    ShareCallerBlock* next = head->pNext;
    if (head->Socket >= 0) close(head->Socket);
    DeleteRecord(head);
    head = next;
  }
}

}  // namespace qavsnmp

char* QAVS_GetMIB2systemDesc(uint32_t address, const char* community) {
  NetworkConfigurationBlock* block = QAVS_GetNCB();
  if (block == nullptr || block->pDPAB == nullptr) return nullptr;
  ShareCallerBlock* caller = TakeBlock(block);
  if (caller == nullptr) return nullptr;
  const char* used = community != nullptr ? community : block->Community;
  qavsnmp::MibValue value =
      block->pDPAB->RetrieveOneMIBvariable(caller->Socket, request_number.fetch_add(1) + 1, address,
                                           used != nullptr ? used : "", kSysDescr);
  {
    std::lock_guard<std::mutex> hold(block->ShareCallerLock);
    caller->LastUsed = time(nullptr);
    caller->InUse = false;
  }
  if (value.type != kOctetString) return nullptr;
  // An embedded NUL ends the text.
  size_t length = strnlen(value.value.data(), value.value.size());
  auto* text = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(length + 1)));
  if (text != nullptr) memcpy(text, value.value.data(), length);
  return text;
}
