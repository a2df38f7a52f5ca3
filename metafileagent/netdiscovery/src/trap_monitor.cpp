// The trap monitor: its own socket on the trap port, or a socket registered with the
// host's trap daemon, and a second socket on a configured port; each received trap
// becomes one TRAP row, copied to the trap sources of redirecting applications.
#include "trap_monitor.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "discovery_settings.h"
#include "discovery_trace.h"
#include "qfn/csv1.h"
#include "records.h"
#include "stop_wait.h"
#include "trap_decoder.h"
#include "trap_row.h"
#include "trap_settings.h"
#include "xdpudp/addresses.h"
#include "xdpudp/local_host.h"
#include "xdpudp/storage.h"
#include "xdpudp/time_stamp.h"

namespace {

RAS1_EPB monitor_trace = {"QAVS_SNMPtrapMonitorTask", __FILE__, "QAVS", 0, 0};
RAS1_EPB prepare_trace = {"QAVS_PrepareListenSNMPtrap", __FILE__, "QAVS", 0, 0};
RAS1_EPB receive_trace = {"QAVS_ReceiveTrapToBuffer", __FILE__, "QAVS", 0, 0};

constexpr int kEnabledMessage = 101;
constexpr int kNotPossibleMessage = 103;

bool Stopping(const TrapManagementEntry* entry) {
  return entry->pNCB != nullptr &&
         entry->pNCB->NetworkShutdown.load(std::memory_order_acquire) != 0;
}

void CloseSocket(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// The router-name look-up of the block when a test set one, else the resolver.
std::string LookupName(NetworkConfigurationBlock* block, uint32_t address) {
  char* name = nullptr;
  if (block != nullptr && block->NameLookup != nullptr) {
    name = block->NameLookup(address);
  } else {
    sockaddr_in record{};
    record.sin_family = AF_INET;
    record.sin_addr.s_addr = address;
    if (QAV0_ConvertAddrToName(reinterpret_cast<const sockaddr*>(&record), &name, 0) == 0)
      name = nullptr;
  }
  std::string text = name != nullptr ? name : "";
  QAV0_FreeStorage(&name);
  return text;
}

// A socket bound to loopback and connected to the daemon: only the daemon's datagrams
// reach it. It becomes the main socket when the daemon acknowledges the registration in
// full within the wait.
int RegisterWithDaemon(TrapManagementEntry* entry) {
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(local);
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0 ||
      connect(fd, reinterpret_cast<sockaddr*>(&entry->DaemonAddress),
              sizeof(entry->DaemonAddress)) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      send(fd, qavsnmp::kRegister, strlen(qavsnmp::kRegister), MSG_NOSIGNAL) < 0) {
    close(fd);
    return -1;
  }
  auto deadline = qavsnmp::WaitClock::now() + std::chrono::seconds(qavsnmp::kAcknowledgeSeconds);
  const size_t ackLength = strlen(qavsnmp::kAcknowledge);
  qavsnmp::StopAsked stop = [entry] { return Stopping(entry); };
  for (;;) {
    if (qavsnmp::WaitReadable(fd, deadline, stop) != qavsnmp::WaitEnd::kReady) break;
    char answer[64];
    ssize_t got = recv(fd, answer, sizeof(answer), 0);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    bool acknowledged =
        got >= static_cast<ssize_t>(ackLength) &&
        (got == static_cast<ssize_t>(ackLength) ||
         (got == static_cast<ssize_t>(ackLength) + 1 && answer[ackLength] == '\0')) &&
        memcmp(answer, qavsnmp::kAcknowledge, ackLength) == 0;
    if (!acknowledged) {
      QAVS_ERROR(prepare_trace, "Trap daemon answered the registration with %d other bytes\n",
                 static_cast<int>(got));
      break;
    }
    entry->MainPort = ntohs(local.sin_port);
    entry->MainRegistered = true;
    return fd;
  }
  close(fd);
  return -1;
}

std::string ListeningText(const TrapManagementEntry* entry) {
  char text[81];
  if (entry->WindowsInterface) return " ";
  if (entry->MainSocket >= 0 && entry->PortSocket >= 0) {
    if (entry->MainPort == entry->ConfiguredPort)
      snprintf(text, sizeof(text), "Listening on port %d.", entry->MainPort);
    else
      snprintf(text, sizeof(text), "Listening on trap daemon port %d and local port %d.",
               entry->MainPort, entry->ConfiguredPort);
  } else if (entry->MainSocket >= 0) {
    snprintf(text, sizeof(text), "Listening on trap daemon port %d.", entry->MainPort);
  } else {
    snprintf(text, sizeof(text), "Listening on port %d.", entry->ConfiguredPort);
  }
  return text;
}

void RedirectRow(TrapManagementEntry* entry) {
  qavsnmp::EngineServices* engine = entry->pDPAB;
  if (entry->RedirectTrapDataBuffer == nullptr) {
    entry->RedirectTrapDataBuffer =
        static_cast<char*>(QAV0_GetStorage(qavsnmp::kTrapDataBufferLength));
    if (entry->RedirectTrapDataBuffer == nullptr) {
      QAVS_ERROR(monitor_trace, "*** Unable to allocate RedirectTrapDataBuffer for length %d\n",
                 qavsnmp::kTrapDataBufferLength);
      engine->ClearTrapRedirection();
      return;
    }
  }
  memcpy(entry->RedirectTrapDataBuffer, entry->TrapDataBuffer,
         static_cast<size_t>(entry->RowLength));
}

}  // namespace

TrapManagementEntry* QAVS_NewTrapManagementEntry(NetworkConfigurationBlock* block) {
  auto* entry = qavsnmp::NewRecord<TrapManagementEntry>();
  if (entry == nullptr) return nullptr;
  entry->pNCB = block;
  entry->pDPAB = block != nullptr ? block->pDPAB : nullptr;
  entry->Names = std::make_unique<qavsnmp::NameCache>(
      [block](uint32_t address) { return LookupName(block, address); });
  entry->DaemonAddress.sin_family = AF_INET;
  entry->DaemonAddress.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  entry->DaemonAddress.sin_port = htons(qavsnmp::kTrapPort);
  return entry;
}

int QAVS_LoadWinSNMPlibrary(TrapManagementEntry* entry) {
  (void)entry;
  // The platform's SNMP manager interface: no such library exists on this system.
  CSV1_Handle library = nullptr;
  if (CSV1_Load(&library, "MGMTAPI") != 0) {
    QAVS_ERROR(prepare_trace,
               "***** Windows SNMP feature not installed %d. Library MGMTAPI not found *****\n",
               errno);
    return 0;
  }
  QAVS_ERROR(prepare_trace,
             "***** Windows SNMP feature installation error or service pack uninstalled %d. "
             "Library MGMTAPI invalid *****\n",
             errno);
  CSV1_Unload(library);
  return 0;
}

int QAVS_PrepareListenSNMPtrap(TrapManagementEntry* entry) {
  namespace settings = qavsnmp::settings;
  entry->ConfiguredPort = static_cast<uint16_t>(settings::Read(settings::kTrapPort));
  entry->ConsoleSeverity = static_cast<int32_t>(settings::Read(settings::kConsoleSeverity));
  entry->Listening = false;
  entry->WindowsInterface = false;
  entry->TrapCommBuffer =
      static_cast<uint8_t*>(QAV0_GetStorage(qavsnmp::kTrapCommBufferLength + 4));
  entry->TrapDataBuffer = static_cast<char*>(QAV0_GetStorage(qavsnmp::kTrapDataBufferLength));
  if (entry->TrapCommBuffer == nullptr || entry->TrapDataBuffer == nullptr) return 0;
  std::unique_lock<std::mutex> hold(entry->EntryLock);
  sockaddr_storage bound{};
  int error = 0;
  int fd = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, htons(qavsnmp::kTrapPort),
                                reinterpret_cast<sockaddr*>(&bound), 1, &error, 0);
  if (fd >= 0) {
    entry->MainSocket = fd;
    entry->MainPort = qavsnmp::kTrapPort;
  } else {
    QAVS_TRAP_DETAIL(prepare_trace,
                     "Unable to allocate trap listening port %d, registering interest with trap "
                     "daemon\n",
                     qavsnmp::kTrapPort);
    entry->MainSocket = RegisterWithDaemon(entry);
  }
  if (entry->ConfiguredPort != 0) {
    entry->PortSocket = QAV0_OpenLocalSocket(AF_INET, SOCK_DGRAM, htons(entry->ConfiguredPort),
                                             reinterpret_cast<sockaddr*>(&bound), 1, &error, 0);
    if (entry->PortSocket < 0)
      QAVS_ERROR(prepare_trace,
                 "***** unable to open port %d specified in QAVP_SNMP_TRAP_PORT environment "
                 "variable, errno %d\n",
                 entry->ConfiguredPort, error);
  }
  if (entry->MainSocket >= 0 || entry->PortSocket >= 0) {
    entry->Listening = true;
    hold.unlock();
    QAVS_LoadTrapConfigurationFile(entry);
    return 1;
  }
  hold.unlock();
  QAVS_ERROR(prepare_trace,
             "***** Unable to open SNMP trap listen port or register interest with trap daemon\n");
  // The platform's SNMP manager interface would be the third way; it never loads here.
  QAVS_LoadWinSNMPlibrary(entry);
  QAVS_ERROR(prepare_trace,
             "Note: Determine if another SNMP Manager or trap listener process is active on this "
             "system.\n");
  if (entry->pDPAB != nullptr) entry->pDPAB->SendDPlogMessage(kNotPossibleMessage, "");
  return 0;
}

int QAVS_WaitForSNMPtrap(TrapManagementEntry* entry) {
  std::lock_guard<std::mutex> hold(entry->EntryLock);
  entry->MainReady = entry->PortReady = false;
  pollfd sockets[2];
  int count = 0;
  if (entry->MainSocket >= 0) sockets[count++] = {entry->MainSocket, POLLIN, 0};
  if (entry->PortSocket >= 0) sockets[count++] = {entry->PortSocket, POLLIN, 0};
  if (count == 0) return 0;
  // The wait's slices see the shutdown.
  auto deadline = qavsnmp::WaitClock::now() + std::chrono::seconds(qavsnmp::kWaitSeconds);
  if (qavsnmp::WaitReady(sockets, static_cast<size_t>(count), deadline,
                         [entry] { return Stopping(entry); }) != qavsnmp::WaitEnd::kReady)
    return 0;
  for (int i = 0; i < count; ++i) {
    if ((sockets[i].revents & (POLLIN | POLLERR)) == 0) continue;
    if (sockets[i].fd == entry->MainSocket)
      entry->MainReady = true;
    else
      entry->PortReady = true;
  }
  return 1;
}

int QAVS_ReceiveTrapToBuffer(TrapManagementEntry* entry) {
  std::lock_guard<std::mutex> hold(entry->EntryLock);
  memset(entry->TrapCommBuffer, 0, qavsnmp::kTrapCommBufferLength + 4);
  memset(entry->TrapDataBuffer, 0, qavsnmp::kTrapDataBufferLength);
  entry->RowLength = 0;
  int fd = -1;
  if (entry->MainReady) {
    fd = entry->MainSocket;
    entry->MainReady = false;
  } else if (entry->PortReady) {
    fd = entry->PortSocket;
    entry->PortReady = false;
  }
  if (fd < 0) return 0;
  socklen_t senderLength = sizeof(entry->LastSender);
  // One byte beyond the buffer's length tells a datagram that was too large.
  ssize_t got = recvfrom(fd, entry->TrapCommBuffer, qavsnmp::kTrapCommBufferLength + 1, MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&entry->LastSender), &senderLength);
  if (got <= 0) return 0;
  if (got > qavsnmp::kTrapCommBufferLength) {
    QAVS_ERROR(receive_trace, "*****SNMP trap datagram of %d bytes over %d dropped\n",
               static_cast<int>(got), qavsnmp::kTrapCommBufferLength);
    return 0;
  }
  std::optional<qavsnmp::DecodedTrap> trap = qavsnmp::DecodeTrap(
      entry->TrapCommBuffer, static_cast<size_t>(got), entry->LastSender.sin_addr.s_addr);
  if (!trap) return 0;
  std::string varBinds = qavsnmp::ConvertVarBindListToString(entry->pDPAB, *trap);
  std::optional<trapcnfg::TrapSpec> spec;
  if (!trap->enterprise.empty())
    spec = QAVS_LocateTrapSpec(trap->enterprise.c_str(), trap->generic, trap->specific);
  char stamp[20] = {};
  QAV0_GetQuendalTime(stamp);
  std::string source = entry->Names->Name(trap->agentAddress);
  entry->RowLength =
      qavsnmp::FormatTrapRow(*trap, stamp, source, spec, varBinds, entry->TrapDataBuffer);
  if (spec && spec->severityNumber >= entry->ConsoleSeverity && entry->pDPAB != nullptr)
    entry->pDPAB->ConsoleMessage(qavsnmp::TrapConsoleText(*spec, entry->TrapDataBuffer),
                                 spec->category, spec->severity);
  return 1;
}

void QAVS_ReleaseTrapManagementEntry(TrapManagementEntry** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  TrapManagementEntry* entry = *slot;
  {
    std::lock_guard<std::mutex> hold(entry->EntryLock);
    // Only a daemon that forwards traps to us is told that we go.
    if (entry->MainSocket >= 0 && entry->MainRegistered)
      send(entry->MainSocket, qavsnmp::kShutdown, strlen(qavsnmp::kShutdown), MSG_NOSIGNAL);
    CloseSocket(&entry->MainSocket);
    CloseSocket(&entry->PortSocket);
  }
  QAVS_ReleaseTrapConfigurationArrays();
  QAV0_FreeStorage(&entry->TrapCommBuffer);
  QAV0_FreeStorage(&entry->TrapDataBuffer);
  QAV0_FreeStorage(&entry->RedirectTrapDataBuffer);
  qavsnmp::DeleteRecord(entry);
  *slot = nullptr;
}

void QAVS_DeliverTrapRow(TrapManagementEntry* entry) {
  qavsnmp::EngineServices* engine = entry->pDPAB;
  if (engine == nullptr || entry->RowLength <= 0) return;
  bool redirect = engine->TrapRedirectionRequested();
  if (redirect) RedirectRow(entry);
  engine->MoveDataToDCH(qavsnmp::ProviderTable::kTrap, 0, entry->TrapDataBuffer, entry->RowLength);
  if (!redirect || !engine->TrapRedirectionRequested()) return;
  std::vector<char> work(qavsnmp::kRedirectWorkLength);
  for (const std::string& source : engine->TrapRedirectionSources()) {
    memcpy(work.data(), entry->RedirectTrapDataBuffer, static_cast<size_t>(entry->RowLength));
    engine->MoveDataToRedirectedSource(source, work.data(), entry->RowLength);
  }
}

void QAVS_SNMPtrapMonitorTask(NetworkConfigurationBlock* block) {
  if (block == nullptr) return;
  qavsnmp::EngineServices* engine = block->pDPAB;
  TrapManagementEntry* entry = QAVS_NewTrapManagementEntry(block);
  if (entry == nullptr) {
    QAVS_ERROR(monitor_trace, "*****unable to allocate %d bytes for TrapManagementEntry storage\n",
               static_cast<int>(sizeof(TrapManagementEntry)));
    return;
  }
  {
    std::lock_guard<std::mutex> counters(block->CounterLock);
    block->pTME = entry;
  }
  if (engine != nullptr && QAVS_PrepareListenSNMPtrap(entry) != 0) {
    engine->SendDPlogMessage(kEnabledMessage, ListeningText(entry));
    if (engine->TrapRedirectionRequested()) {
      entry->RedirectTrapDataBuffer =
          static_cast<char*>(QAV0_GetStorage(qavsnmp::kTrapDataBufferLength));
      if (entry->RedirectTrapDataBuffer == nullptr) {
        QAVS_ERROR(monitor_trace, "*** Unable to allocate RedirectTrapDataBuffer for length %d\n",
                   qavsnmp::kTrapDataBufferLength);
        engine->ClearTrapRedirection();
      }
    }
    while (!Stopping(entry) && engine->HasSourceEntry(qavsnmp::ProviderTable::kTrap)) {
      if (!entry->Listening) break;
      if (QAVS_WaitForSNMPtrap(entry) == 0) continue;
      while (!Stopping(entry) && QAVS_ReceiveTrapToBuffer(entry) != 0) QAVS_DeliverTrapRow(entry);
    }
  }
  {
    std::lock_guard<std::mutex> counters(block->CounterLock);
    block->pTME = nullptr;
  }
  QAVS_ReleaseTrapManagementEntry(&entry);
}
