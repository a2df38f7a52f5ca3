// The agent obeys its interface's starts, stops and request lists only from the
// monitoring server it registers with and from the servers it sends rows to itself
// (SENDTO(); any other caller is refused and named in the operations log.
#pragma once

#include <cstdint>

#include "qrp/qrp.h"

// The numeric host of a socket address ("127.0.0.1"); false when it has none.
bool Novem_NumericHost(const uint8_t* address, uint32_t length, char (&host)[101]);

// True when the caller of this server call may manage the agent's requests: the monitoring
// server as Novem_CallerIsServer knows it, or a server the agent sends rows to on another
// host. A refusal writes operations-log record QGNRPC001 naming the caller and the
// operation.
bool Novem_CallerMayManage(handle_t handle, const char* operation);

// True when the caller of this server call is the monitoring server the agent registered
// with: only it may give agent commands, deploy requests and files. The server is known by
// what held its endpoint when it registered: where that endpoint is on this host, the
// caller must call from the socket registered there (the datagram socket, or over a pipe
// from a connection of a process), or from a socket of the registered socket's user (or
// root's) while the registered socket still holds the endpoint. Once it has closed, no
// caller is the server until a server registers again, whoever holds the endpoint now. A
// server elsewhere is known by its datagram endpoint. VEXO_CALLER_HOST_ONLY accepts any
// caller on the server's host instead, traced. A refusal is traced naming the caller.
bool Novem_CallerIsServer(handle_t handle, const char* operation);

// The status a refused caller gets.
inline constexpr uint32_t kCallerNotAuthorised = QRP1_STC_NOT_AUTHENTICATED;
