// The trap monitor's entry and its steps, for the monitor thread and for tests that drive
// the steps one by one.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "engine_services.h"
#include "name_cache.h"
#include "qavsnmp/traps.h"

namespace qavsnmp {

inline constexpr uint16_t kTrapPort = 162;
inline constexpr int kTrapCommBufferLength = 1600;
inline constexpr int kTrapDataBufferLength = 4000;
inline constexpr int kRedirectWorkLength = 5000;
inline constexpr int kWaitSeconds = 30;
inline constexpr int kAcknowledgeSeconds = 3;
inline constexpr const char* kRegister = "DP-REGISTER-TRAP-INTEREST";
inline constexpr const char* kAcknowledge = "DP-REGISTER-TRAP-INTEREST-ACK";
inline constexpr const char* kShutdown = "DP-SHUTDOWN";

}  // namespace qavsnmp

struct TrapManagementEntry {
  std::mutex EntryLock;  // preparation, waiting, reception and release
  int32_t ConsoleSeverity = 2;
  std::atomic<bool> Listening{false};
  bool WindowsInterface = false;
  uint16_t ConfiguredPort = 0;
  uint16_t MainPort = 0;
  int MainSocket = -1;
  int PortSocket = -1;
  bool MainRegistered = false;  // the main socket is the one registered with the daemon
  sockaddr_in DaemonAddress{};
  sockaddr_in LastSender{};
  bool MainReady = false;
  bool PortReady = false;
  int32_t RowLength = 0;
  uint8_t* TrapCommBuffer = nullptr;  // kTrapCommBufferLength + 4 bytes
  char* TrapDataBuffer = nullptr;     // kTrapDataBufferLength bytes
  char* RedirectTrapDataBuffer = nullptr;
  qavsnmp::EngineServices* pDPAB = nullptr;
  NetworkConfigurationBlock* pNCB = nullptr;
  std::unique_ptr<qavsnmp::NameCache> Names;
};

// 1 when traps can be received, else 0.
int QAVS_PrepareListenSNMPtrap(TrapManagementEntry* entry);
// 0: the platform's SNMP manager interface has no counterpart here.
int QAVS_LoadWinSNMPlibrary(TrapManagementEntry* entry);
// 1 when a trap may be waiting; 0 after 30 seconds without one, at shutdown or on failure.
int QAVS_WaitForSNMPtrap(TrapManagementEntry* entry);
// 1 when a row was built in TrapDataBuffer (RowLength), else 0.
int QAVS_ReceiveTrapToBuffer(TrapManagementEntry* entry);
// Hands the built row to the TRAP table and copies it to every redirecting trap source.
void QAVS_DeliverTrapRow(TrapManagementEntry* entry);
void QAVS_ReleaseTrapManagementEntry(TrapManagementEntry** entry);
// A new entry for the block's provider, or null.
TrapManagementEntry* QAVS_NewTrapManagementEntry(NetworkConfigurationBlock* block);
