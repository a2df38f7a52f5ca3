// The engine's start and stop: the module entries qopstart and qopstop, the engine main
// (hub list, one listening thread per hub over the HTTP layer, the request entry that
// routes each request) and the service "QuendalWebServer" over the service dispatcher.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "qwb/qwb.h"

class WSQL_Hub;
struct SQL1_HostServerInfo;

inline constexpr uint32_t WSQL_START_VALIDATES = 0x08000000;  // the hub's VALIDATE=YES
inline constexpr size_t WSQL_START_PARAMETER_SIZE = 48;
inline constexpr const char* WSQL_SERVICE_NAME = "QuendalWebServer";
// The longest a stop waits for the engine main, in seconds.
inline constexpr int WSQL_STOP_WAIT = 120;

// What the caller of qopstart passes and owns for the engine's whole run.
struct QOP_StartBlock {
  uint32_t flags = 0;
  int32_t parameterCount = 0;                      // 0: the service
  char parameter[WSQL_START_PARAMETER_SIZE] = {};  // "test" or "START", any case
  int32_t nodeSelector = 0;
  SQL1_HostServerInfo* localServer = nullptr;  // set by the hub's server-information entry
  // The end event: set when the engine main ended.
  std::mutex endLock;
  std::condition_variable endSignal;
  int32_t endValue = 0;
  int32_t endSignalled = 0;
};

extern "C" {
// START: the hub's record and VALIDATE first; no parameter: the service dispatcher; both
// always 0. test: the engine in this thread, and what startServer returns.
int qopstart(QOP_StartBlock* block);
// Always 0: stops the engine (waiting at most 120 s for its main when inside the hub).
int qopstop(QOP_StartBlock* block);
}

// startServer's answer when there was no hub to serve.
inline constexpr int kNoHubServed = 1;

// The engine main: returns once every hub's thread has ended. block may be null. 0 when
// a hub was served; kNoHubServed when there was none, or the HTTP layer's status when no
// hub's service could be made (QWB1_STC_UNAVAILABLE: no HTTP listener).
int startServer(QOP_StartBlock* block);
int stopServer(QOP_StartBlock* block);
// 0 when signalled, 11 when the deadline passed; the value in *value.
int waitForServerEnd(QOP_StartBlock* block, int32_t* value, int seconds);

// The HTTP layer's callback of every hub: POST to the SOAP parser, a query beginning
// "action" to the query-string actions, anything else to the file server.
QWB1_stc_t default_service(QWB1_session_t* session);

namespace wsql {
// The published service-point name: point (when it fits) or else the host name, a final
// "_ms" cut off, then "_" and id; id alone without either.
std::string ServicePointName(const char* point, const char* id, const char* hostName);
// The service's main as the dispatcher runs it, and its control handler.
void ServiceMain(int argc, char** argv);
void ServiceCtrlHandler(uint32_t control);
// Every value of SOFTWARE\Quendal\first\second\third\Environment (names and values of
// at most 80 bytes) put into the process's settings: 0, or 1 when the key cannot be opened
// or closed or a value cannot be put.
int PutEnvFromRegistry(const char* first, const char* second, const char* third);
}  // namespace wsql

// PutEnvFromRegistry; a failure ends the process with exit code 1. 0.
int putEnvFromReg(const char* first, const char* second, const char* third);
