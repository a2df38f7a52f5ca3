// The custom-provider client library: a client program connects to the data provider's
// custom-provider server on the loopback address, registers the attribute groups it
// delivers, waits for requests and answers them. One connection per process.
//
// Calling order: cp_Connect, cp_RegisterAttrGroup per group, cp_RegistrationComplete, then
// cp_WaitForRequest in a loop with one answer per data or task request; events at any time
// after the registration; cp_CloseConnection at the end. Results are 0 or a CP_* code.
#pragma once

#include <cstdint>

enum cp_ConnectionState {
  OPEN_SOCKET_STATE = 1,   // connected, groups may be registered
  REG_COMPLETE_STATE = 2,  // registration sent, requests may be served
  CLOSED_STATE = 3,
};

enum cp_RequestType {
  CP_SHUTDOWN = 0,  // also a lost connection
  CP_COLLECTDATA = 1,
  CP_EXECUTETASK = 2,
  CP_STARTREQUESTINFO = 3,
  CP_STOPREQUESTINFO = 4,
};

enum cp_Result {
  CP_OK = 0,
  CP_NO_PORT = -1,
  CP_CONNECT_FAILED = -2,
  CP_WRONG_STATE = -4,
  CP_WRITE_FAILED = -5,
  CP_UNKNOWN_HANDLE = -8,
  CP_NOT_PENDING = -9,
  CP_NO_MEMORY = -10,
};

struct cp_RequestInfo {
  char* name;
  char* value;
  char* op;     // null when absent
  char* logOp;  // null when absent
  cp_RequestInfo* next;
};

// Returned by cp_WaitForRequest; the caller frees it with cp_FreeRequest.
struct cp_Request {
  void* handle;  // the handle of the group the request names
  int type;      // cp_RequestType
  char* id;
  char* requestStartedID;
  cp_RequestInfo* requestInfo;  // in arrival order
  char* command;
  uint8_t shuttingDown;
  char* subnode;
  char* user;
};

// The port of the next connect; wins over CP_PORT.
void cp_setPort(int port);
int cp_Connect();
// Property lines "key=value": "CP_PORT=" gives the port when the environment has none,
// "CP_MULTITHREADED=" (whatever follows) declares a multithreaded client.
int cp_Connect(const char* const* lines, int count);
int cp_RegisterAttrGroup(const char* name, int version, void* handle);
int cp_RegistrationComplete();
int cp_WaitForRequest(cp_Request** request);
// A null value is sent as an empty one.
int cp_SetAttributeValues(const char* const* values, int count, const char* id);
int cp_SendData(const char* id);
int cp_SendError(int rc, const char* id);
int cp_SendEventData(const char* const* values, int count, void* handle);
int cp_SendEventData(const char* const* values, int count, void* handle, const char* subnode);
int cp_SendEventError(int rc, void* handle);
int cp_SendEventError(int rc, void* handle, const char* subnode);
int cp_SendTaskRC(int rc, const char* id);
int cp_SendTaskRC(int rc, const char* id, const char* const* instances, int instance_count,
                  const char* const* values, int value_count);
int cp_CloseConnection();
void cp_FreeRequest(cp_Request* request);
// The process-wide configuration map's text, not copied; null when absent.
const char* cp_GetConfigurationProperty(const char* name);
const char* cp_GetSubnodeConfigurationProperty(const char* name, const char* subnode_type,
                                               const char* subnode_key);
