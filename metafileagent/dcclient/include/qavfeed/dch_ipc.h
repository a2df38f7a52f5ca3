// Transport between a data provider or consumer and the data collector, and the ring of
// messages that the server role fills and a consuming thread empties in arrival order.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "qth/pthread.h"

constexpr int IPC_QSIZE = 5;

// One ring per server-role object; a put waits while IPC_QSIZE - 1 messages wait.
struct ipcCircularBuffer {
  struct Entry {
    unsigned char clientAddr[256];
    int32_t clientAddrLen;
    char clientName[256];
    int32_t connectedSockFD;
  };
  qth::pthread_mutex_t lock = nullptr;
  uint32_t start_idx = 0;
  uint32_t num_full = 0;
  qth::pthread_cond_t freed = 0;
  qth::pthread_cond_t populated = 0;
  Entry entries[IPC_QSIZE] = {};
  int32_t bufferSize[IPC_QSIZE] = {};
  int32_t dataLength[IPC_QSIZE] = {};
  std::unique_ptr<char[]> data[IPC_QSIZE];
};

class DCHipc {
 public:
  explicit DCHipc(int16_t type_of_service);
  DCHipc();  // not to be used: leaves the object in error state 1
  virtual ~DCHipc();
  DCHipc(const DCHipc&) = delete;
  DCHipc& operator=(const DCHipc&) = delete;

  // Bytes read into *message (a buffer from malloc the caller frees); 0 none; -1 failure.
  virtual int ipcRead(char** message, int wait_seconds) = 0;
  virtual int ipcWrite(const char* message, int length, int connected_socket) = 0;
  virtual void setClientAddr(const void* address, int length) = 0;
  virtual int IPCServer() = 0;
  virtual int IPCClient(void* ignored, int connect, int type_of_service) = 0;
  virtual int allocateIPC() = 0;
  virtual int releaseIPC() = 0;
  virtual int16_t timeout() const { return 30; }

  int startup(void* ignored, int connect);
  // The server role's ring; the error state tells how they went.
  void ipc_put_data(int length, const char* data, const void* client_address, int address_length,
                    const char* client_name, int connected_socket);
  // *buffer (from malloc, the caller's) grows to the slot's size, reported in *buffer_size.
  void ipc_get_data(char** buffer, int* buffer_size, void* client_address, int* address_length,
                    char* client_name, int* connected_socket);

  int errorState() const { return error_state_; }
  int16_t ipcType() const { return ipc_type_; }
  int16_t typeOfService() const { return typeOfService_; }
  int retry() const { return retry_; }
  void setRetry(int retry) { retry_ = retry; }

 protected:
  // Written by the server thread and by the threads that put, take and read.
  std::atomic<int> error_state_{0};
  int16_t ipc_type_ = 0;
  int16_t typeOfService_ = 0;
  std::unique_ptr<ipcCircularBuffer> _ipcCircularBuffer;
  int retry_ = 1;

 private:
  static void* IPCServerThread(void* self);
  void ipc_new_cb();
  void ipc_delete_cb();
};

// The stub transport: every operation does nothing, so every request over it fails.
class ipcLPC : public DCHipc {
 public:
  explicit ipcLPC(int16_t type_of_service);
  ipcLPC();  // not to be used: leaves the object in error state 1
  int ipcRead(char**, int) override { return 0; }
  int ipcWrite(const char*, int, int) override { return 0; }
  void setClientAddr(const void*, int) override {}
  int IPCServer() override { return error_state_; }
  int IPCClient(void*, int, int) override { return error_state_; }
  int allocateIPC() override { return error_state_; }
  int releaseIPC() override { return error_state_; }
};
