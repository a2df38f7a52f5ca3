// The service side of service control: a program started as a service hands its main
// routine to the dispatcher, which runs it on a thread while the caller waits; the
// routine registers a control handler and reports its status, which is recorded under
// the service's key (SYSTEM\CurrentControlSet\Services\<name>) for other processes.
//
// On this host the stop control comes from SIGTERM and SIGINT; other control codes come
// only through SendControl.
#pragma once

#include <cstdint>
#include <string>

namespace qsvc {

enum ServiceState : uint32_t {
  kStopped = 1,
  kStartPending = 2,
  kStopPending = 3,
  kRunning = 4,
};

enum ServiceControl : uint32_t {
  kControlStop = 1,
  kControlInterrogate = 4,
  kControlShutdown = 5,
};

enum : uint32_t {
  kAcceptStop = 1,
  kAcceptShutdown = 4,
  kServiceOwnProcess = 0x10,
  // The dispatcher found no service of its name.
  kErrorFailedServiceControllerConnect = 1063,
  // The handler was registered under another name than the dispatcher's.
  kErrorServiceDoesNotExist = 1060,
};

struct ServiceStatus {
  uint32_t service_type = kServiceOwnProcess;
  uint32_t current_state = kStopped;
  uint32_t controls_accepted = 0;
  uint32_t win32_exit_code = 0;
  uint32_t service_exit_code = 0;
  uint32_t checkpoint = 0;
  uint32_t wait_hint = 0;
};

using ServiceMainFunction = void (*)(int argc, char** argv);
using ControlHandlerFunction = void (*)(uint32_t control);

// Runs service_main for the service name on a thread and returns once it has returned.
// Its arguments are the service's name and then the start parameters, the blank-separated
// words of the setting QSVC_START_PARAMETERS (what a start request passes):
// 0, or an error code (kErrorFailedServiceControllerConnect when the service's key is
// absent, and nothing is run). One dispatcher per process at a time.
uint32_t StartServiceCtrlDispatcher(const std::string& name, ServiceMainFunction service_main);

// Registers the handler of the running dispatcher's service. False (with the error in
// *error) outside a dispatcher or under another name.
bool RegisterServiceCtrlHandler(const std::string& name, ControlHandlerFunction handler, uint32_t* error);

// Records the status (state, checkpoint, wait hint, exit code, the process id) under the
// service's key. False when it cannot be written.
bool SetServiceStatus(const ServiceStatus& status);

// Hands a control code to the registered handler, as the service control would.
void SendControl(uint32_t control);

// The system text of an error code of this module; empty for an unknown one.
std::string SystemMessage(uint32_t code);

}  // namespace qsvc
