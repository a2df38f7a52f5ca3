// Transport base: start-up of the client and server roles, and the message ring.
#include "qavfeed/dch_ipc.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qavfeed/utility.h"
#include "qfn/ras1.h"
#include "xdpudp/storage.h"
#include "xdpudp/threads.h"

namespace {

// Runs what both roles of a transport share and hands messages from the server thread to a
// consumer. startup either opens the client side or creates the ring and then the thread that runs
// IPCServer. That thread fills the ring through ipc_put_data and a consumer empties it through
// ipc_get_data; one mutex guards the ring, while two condition variables report a freed slot and a
// filled one. These calls return nothing, so their outcome has to be read from error_state_.
RAS1_EPB ipc_trace = {"DCHipc", __FILE__, "QAVA", 0, 0};
constexpr int kSlotGrowth = 4096;
constexpr int kServer = 2;

}  // namespace

DCHipc::DCHipc(int16_t type_of_service)
    : ipc_type_(static_cast<int16_t>(QAVA_GetIPCtype())), typeOfService_(type_of_service) {
  RAS1_Printf(&ipc_trace, __LINE__, "QAVA_DCH_IPCTYPE<%d> IPC_QSIZE<%d>", ipc_type_, IPC_QSIZE);
  RAS1_Printf(&ipc_trace, __LINE__, "typeOfService<%d>", typeOfService_);
}

DCHipc::DCHipc() : error_state_(1) {
  RAS1_Printf(&ipc_trace, __LINE__, "Error: this constructor should not be used");
}

// A client has no ring. For a server the thread must have ended by now, since destroying a mutex
// or condition variable that is still in use is undefined; ~ipcSock sees to that before this base
// destructor runs.
DCHipc::~DCHipc() {
  if (typeOfService_ == kServer) ipc_delete_cb();
}

int DCHipc::startup(void* ignored, int connect) {
  if (typeOfService_ == kServer) {
    // The ring comes before the thread, because IPCServer may put its first message as soon as it
    // runs. A failed allocation leaves error_state_ at 1, and no thread is started.
    ipc_new_cb();
    if (error_state_ == 0) {
      qth::pthread_t thread{};
      if (QAV0_CreateThread(&DCHipc::IPCServerThread, this, 1, &thread) != 0) error_state_ = 1;
    }
  } else if (typeOfService_ == 1 || typeOfService_ == 3) {
    error_state_ = IPCClient(ignored, connect, typeOfService_);
  } else {
    RAS1_Printf(&ipc_trace, __LINE__, "Error: Invalid type of service for DCHipc: %d",
                typeOfService_);
    error_state_ = 1;
  }
  return error_state_;
}

// Thread entry; self is the object handed over by startup. After IPCServer returns 0 the object is
// not touched again, which ipcSock relies on: its owner may destroy it as soon as the end is
// signalled.
void* DCHipc::IPCServerThread(void* self) {
  auto* ipc = static_cast<DCHipc*>(self);
  if (ipc->IPCServer() != 0) {
    RAS1_Printf(&ipc_trace, __LINE__,
                "Error: IPCServer initialization failure, cannot continue processing");
    ipc->error_state_ = 1;
  }
  return nullptr;
}

void DCHipc::ipc_new_cb() {
  auto ring = std::unique_ptr<ipcCircularBuffer>(new (std::nothrow) ipcCircularBuffer);
  if (!ring) {
    RAS1_Printf(&ipc_trace, __LINE__, "Error: failed to allocate a circular buffer");
    error_state_ = 1;
    return;
  }
  QAV0_InitializeMutex(&ring->lock);
  QAV0_InitializeCondVar(&ring->freed);
  QAV0_InitializeCondVar(&ring->populated);
  _ipcCircularBuffer = std::move(ring);
}

void DCHipc::ipc_delete_cb() {
  if (!_ipcCircularBuffer) return;
  qth::pthread_mutex_destroy(&_ipcCircularBuffer->lock);
  qth::pthread_cond_destroy(&_ipcCircularBuffer->freed);
  qth::pthread_cond_destroy(&_ipcCircularBuffer->populated);
  _ipcCircularBuffer.reset();
}

// The server thread puts while a consumer takes: each call's way runs on its own flag, and
// the object's state is stored once, at the call's end.
void DCHipc::ipc_put_data(int length, const char* data, const void* client_address,
                          int address_length, const char* client_name, int connected_socket) {
  bool failed = false;
  ipcCircularBuffer* ring = _ipcCircularBuffer.get();
  if (ring == nullptr) {
    RAS1_Printf(&ipc_trace, __LINE__, "Error: ipcCircularBuffer has not been allocated");
    error_state_ = 0;
    return;
  }
  // Length 0 is accepted, even with null data, and queues an empty message. The address must fit
  // the entry's clientAddr, as it is copied there by its given length.
  if (length < 0 || (length > 0 && data == nullptr) || address_length < 0 ||
      address_length > static_cast<int>(sizeof ring->entries[0].clientAddr)) {
    RAS1_Printf(&ipc_trace, __LINE__, "Error: invalid message length %d or address length %d",
                length, address_length);
    error_state_ = 1;
    return;
  }
  int rc = qth::pthread_mutex_lock(&ring->lock);
  if (rc != 0) {
    RAS1_Printf(&ipc_trace, __LINE__,
                "Error: unable to acquire ipcCircularBuffer lock, rc=%d errno=%d", rc, errno);
    error_state_ = 1;
    return;
  }
  // One slot stays unused, so the ring holds at most IPC_QSIZE - 1 messages. The condition is
  // tested again after a wake-up, since a wait may end without a freed slot. The caller blocks
  // here until the consumer catches up; for ipcSock this halts its whole server loop.
  while (!failed && ring->num_full == IPC_QSIZE - 1) {
    RAS1_Printf(&ipc_trace, __LINE__, "Waiting for circular buffers to be freed");
    rc = qth::pthread_cond_wait(&ring->freed, &ring->lock);
    if (rc != 0) {
      RAS1_Printf(&ipc_trace, __LINE__, "Error: pthread_cond_wait failed. rc=%d errno=%d", rc,
                  errno);
      failed = true;
    }
  }
  if (!failed) {
    // The first free slot follows the filled ones: in a ring of 5 with start_idx 3 and num_full 3,
    // (3 + 3) % 5 gives slot 1.
    int slot = static_cast<int>((ring->start_idx + ring->num_full) % IPC_QSIZE);
    ring->dataLength[slot] = length;
    // A slot's buffer is kept for later messages and must be longer than the message, so that a
    // zero byte follows it. A new slot gets 4096 bytes, or length + 1 from 4096 on; one of 4096
    // bytes that meets a 5000-byte message grows to 8192.
    if (!ring->data[slot] || length >= ring->bufferSize[slot]) {
      int size = ring->data[slot] ? ring->bufferSize[slot] : 0;
      if (size == 0)
        size = length < kSlotGrowth ? kSlotGrowth : length + 1;
      else
        while (size <= length) size += kSlotGrowth;
      if (ring->data[slot])
        RAS1_Printf(&ipc_trace, __LINE__, "Note: reallocating buffer to %d bytes", size);
      ring->data[slot].reset(new (std::nothrow) char[size]);
      ring->bufferSize[slot] = ring->data[slot] ? size : 0;
      if (!ring->data[slot]) {
        RAS1_Printf(&ipc_trace, __LINE__, "Error: allocating %d bytes", size);
        failed = true;
      }
    }
    if (!failed) {
      memset(ring->data[slot].get(), 0, ring->bufferSize[slot]);
      if (length > 0) memcpy(ring->data[slot].get(), data, length);
      ipcCircularBuffer::Entry& entry = ring->entries[slot];
      memset(entry.clientAddr, 0, sizeof entry.clientAddr);
      if (client_address != nullptr && address_length > 0)
        memcpy(entry.clientAddr, client_address, address_length);
      entry.clientAddrLen = address_length;
      if (client_name != nullptr) {
        snprintf(entry.clientName, sizeof entry.clientName, "%s", client_name);
      } else {
        // Blanks stand for a sender without a name. They make a string of full field length,
        // whereas an empty one would be refused by ipc_get_data, which wants more than six
        // characters.
        memset(entry.clientName, ' ', sizeof entry.clientName - 1);
        entry.clientName[sizeof entry.clientName - 1] = '\0';
      }
      entry.connectedSockFD = connected_socket;
      ++ring->num_full;
    }
    rc = qth::pthread_cond_signal(&ring->populated);
    if (rc != 0) {
      RAS1_Printf(&ipc_trace, __LINE__, "Error: pthread_cond_signal failed. rc=%d errno=%d", rc,
                  errno);
      failed = true;
    }
  }
  rc = qth::pthread_mutex_unlock(&ring->lock);
  if (rc != 0) {
    RAS1_Printf(&ipc_trace, __LINE__,
                "Error: unable to release ipcCircularBuffer lock, rc=%d errno=%d", rc, errno);
    failed = true;
  }
  error_state_ = failed ? 1 : 0;
}

// Takes the oldest message, waiting while there is none. *buffer must be null or come from malloc,
// because it may be freed and replaced here; the caller owns the result. client_name must have
// room for the entry's whole clientName, and client_address for the stored address.
void DCHipc::ipc_get_data(char** buffer, int* buffer_size, void* client_address,
                          int* address_length, char* client_name, int* connected_socket) {
  bool failed = false;
  ipcCircularBuffer* ring = _ipcCircularBuffer.get();
  if (ring == nullptr || buffer == nullptr || buffer_size == nullptr) {
    RAS1_Printf(&ipc_trace, __LINE__, "Error: ipcCircularBuffer has not been allocated");
    error_state_ = 1;
    return;
  }
  int rc = qth::pthread_mutex_lock(&ring->lock);
  if (rc != 0) {
    RAS1_Printf(&ipc_trace, __LINE__,
                "Error: unable to acquire ipcCircularBuffer lock, rc=%d errno=%d", rc, errno);
    error_state_ = 1;
    return;
  }
  while (!failed && ring->num_full == 0) {
    RAS1_Printf(&ipc_trace, __LINE__, "Waiting for circular buffers to be populated");
    rc = qth::pthread_cond_wait(&ring->populated, &ring->lock);
    if (rc != 0) {
      RAS1_Printf(&ipc_trace, __LINE__, "Error: pthread_cond_wait failed. rc=%d errno=%d", rc,
                  errno);
      failed = true;
    }
  }
  int slot = static_cast<int>(ring->start_idx);
  if (!failed && !ring->data[slot]) {
    RAS1_Printf(&ipc_trace, __LINE__, "Error: _ipcCircularBuffer->data<%d> was NULL", slot);
    failed = true;
  }
  // Measured against the slot's buffer, not the message, so the copy also has at least one zero
  // byte after the data. The new buffer is allocated before the old one is freed: on failure the
  // caller keeps what it had.
  if (!failed && (*buffer == nullptr || *buffer_size < ring->bufferSize[slot])) {
    int size = ring->bufferSize[slot];
    char* grown = static_cast<char*>(malloc(size));
    if (grown == nullptr) {
      RAS1_Printf(
          &ipc_trace, __LINE__,
          *buffer == nullptr ? "Error: allocating %d bytes" : "Error: reallocating %d bytes", size);
      failed = true;
    } else {
      free(*buffer);
      *buffer = grown;
      *buffer_size = size;
    }
  }
  if (!failed) {
    memset(*buffer, 0, *buffer_size);
    memcpy(*buffer, ring->data[slot].get(), ring->dataLength[slot]);
    const ipcCircularBuffer::Entry& entry = ring->entries[slot];
    if (client_name != nullptr && strlen(entry.clientName) > 6) {
      snprintf(client_name, sizeof entry.clientName, "%s", entry.clientName);
      if (client_address != nullptr) memcpy(client_address, entry.clientAddr, entry.clientAddrLen);
      if (address_length != nullptr) *address_length = entry.clientAddrLen;
      if (connected_socket != nullptr) *connected_socket = entry.connectedSockFD;
      ring->start_idx = (ring->start_idx + 1) % IPC_QSIZE;
      --ring->num_full;
      qth::pthread_cond_signal(&ring->freed);
    } else if (client_name == nullptr) {
      RAS1_Printf(&ipc_trace, __LINE__, "Error: ipcClientName ptr is NULL");
      failed = true;
    } else {
      RAS1_Printf(&ipc_trace, __LINE__,
                  "Error: ipcClientName ptr problem: @%p %d <%s> sizeof(clientName) %d",
                  static_cast<const void*>(entry.clientName),
                  static_cast<int>(strlen(entry.clientName)), entry.clientName,
                  static_cast<int>(sizeof entry.clientName));
      failed = true;
    }
  }
  rc = qth::pthread_mutex_unlock(&ring->lock);
  if (rc != 0) {
    RAS1_Printf(&ipc_trace, __LINE__,
                "Error: unable to release ipcCircularBuffer lock, rc=%d errno=%d", rc, errno);
    failed = true;
  }
  error_state_ = failed ? 1 : 0;
}

ipcLPC::ipcLPC(int16_t type_of_service) : DCHipc(type_of_service) { startup(nullptr, 0); }

ipcLPC::ipcLPC() : DCHipc() {
  RAS1_Printf(&ipc_trace, __LINE__, "Error: this constructor should not be used");
}
