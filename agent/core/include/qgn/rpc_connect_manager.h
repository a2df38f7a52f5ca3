// A connection bound to one fixed destination, for requests whose rows go to another
// server than the agent's own (SENDTO(). It never looks for a server, and a destination
// that cannot be reached ends only the request that uses it: its failures come back as
// 0x21010200 (VEXO_ST_SEND_QUIET1), never as the statuses that make a sender reconnect the agent's own
// connection.
#pragma once

#include "qgn/rpc_remote_manager.h"

class RPC_ConnectManager : public RPC_RemoteManager {
 public:
  // Binds to destination, an address text of the transport ("ip.udp:host[port]"); stays
  // unbound (and every send fails) when the text does not convert.
  explicit RPC_ConnectManager(const char* destination);
  ~RPC_ConnectManager() override;

  int ConnectToProxy() override { return 0; }
  int Stopped(ContextInfo* context, unsigned long status) override;
  int Sample(DataSample* sample, ContextInfo* context) override;
  // A send failure here is no reason to reconnect the agent's own connection.
  void sendFailed() override {}

 private:
  RPC_RemoteManager* process_ = nullptr;  // the process's manager that knows host_
  char host_[101] = {};
};

// The status a send to a fixed destination reports: the not-connected statuses become
// 0x21010200 (VEXO_ST_SEND_QUIET1), every other status stays.
uint32_t Novem_SendtoStatus(uint32_t status);
