// The socket transport between a data provider or consumer and the data collector.
// Client role (type of service 3, or 1 with a stream socket too): a datagram socket
// connected to the data collector's address sends requests and reads the replies.
// Server role (type of service 2): the data collector's port on a datagram and a stream
// socket; whole messages from datagrams and connections go into the ring.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "qavfeed/dch_ipc.h"

namespace qavfeed {
class StreamMessage;
}

constexpr int QAVA_MAX_CLIENTS = 64;
constexpr int QAVA_NO_SOCKET = -999;

class ipcSock : public DCHipc {
 public:
  ipcSock(int16_t type_of_service, int connect, void* ignored);
  ~ipcSock() override;

  void getEnvVariables();
  int ipcRead(char** message, int wait_seconds) override;
  int ipcWrite(const char* message, int length, int connected_socket) override;
  void setClientAddr(const void* address, int length) override;
  int IPCServer() override;
  int IPCClient(void* ignored, int connect, int type_of_service) override;
  int allocateIPC() override;
  int releaseIPC() override { return 0; }
  int16_t timeout() const override;

  // 1 when the port is claimed; 0 when it cannot be (the trace says why).
  int allocateDCHport();
  int sockPortTCP();
  int sockPortUDP();
  int sockGetAvailableIndex() const;

  int sockError() const { return _sockError; }
  int socketUDP() const { return _sockUDP; }
  // Server role: waits up to the given seconds for the server loop to end; true when it
  // has (a failed start, a fatal error, or the object's end).
  bool waitForServerEnd(int seconds);

 private:
  struct Connection;
  int serve();
  void serveConnection(int index);
  // tell: the ring's reader hears of the end (DP-DISCONNECT).
  void dropConnection(int index, bool tell);
  // True when a connection was taken (kept or refused): another may wait.
  bool acceptConnection();
  void receiveDatagram();
  void dropExpiredConnections();
  int connectionsFrom(const sockaddr_in& peer) const;
  int serverWaitMilliseconds() const;
  void endServer();

  std::atomic<int> _sockError{0};
  uint16_t tcp_port_ = 0;
  uint16_t udp_port_ = 0;
  int _sockTCP = QAVA_NO_SOCKET;
  int _sockUDP = QAVA_NO_SOCKET;
  int next_client_ = 0;
  int _sockClientFD[QAVA_MAX_CLIENTS] = {};
  sockaddr_in _sockAddress = {};
  int address_length_ = sizeof(sockaddr_in);
  int _useFromSockPool = 0;

  // Server role: what each connection has read so far, and the loop's end.
  std::unique_ptr<Connection[]> connections_;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex end_lock_;
  std::condition_variable end_signal_;
  bool server_running_ = false;
  std::unique_ptr<char[]> work_buffer_;
};
