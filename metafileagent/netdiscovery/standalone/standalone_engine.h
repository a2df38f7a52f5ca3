// The engine calls of the standalone library: SNMP requests, the network name and
// community lists and trap emission come from the SNMP provider's code; there are no
// tables, sources or console here, so those calls do nothing.
#pragma once

#include <string>

#include "engine_services.h"

namespace qavsnmplib {

class StandaloneEngine : public qavsnmp::EngineServices {
 public:
  bool HasSourceEntry(qavsnmp::ProviderTable) override { return false; }
  void MoveDataToDCH(qavsnmp::ProviderTable, int, const char*, int) override {}
  void UpdateSourceEntryState(qavsnmp::ProviderTable, int) override {}
  void QueueAndWaitDCHstatus(qavsnmp::ProviderTable) override {}
  bool TrapRedirectionRequested() override { return false; }
  void ClearTrapRedirection() override {}
  std::vector<std::string> TrapRedirectionSources() override { return {}; }
  bool MoveDataToRedirectedSource(const std::string&, const char*, int) override { return false; }
  void SendDPlogMessage(int, const std::string&) override {}
  void SendDPlogMessageWithoutAnchor(int, const std::string&) override {}
  void ConsoleMessage(const std::string&, const std::string&, const std::string&) override {}
  std::string LocateSNMPnetworkSymbolicName(uint32_t network) override;
  std::string LocateSNMPnodeCommunityName(uint32_t address) override;
  std::string LocateAttributeByOID(const std::string&) override { return ""; }
  qavsnmp::MibValue RetrieveOneMIBvariable(int socket, uint32_t requestNumber, uint32_t agent,
                                           const std::string& community,
                                           const std::string& oid) override;
  std::string RetrieveNextInstance(uint32_t, const std::string&, const std::string&,
                                   const std::string&) override {
    return "";
  }
  void EmitSNMPtrap(const std::string& actionText) override;
  void ReadSNMPManagedNodeListConfigFile() override {}
  void ShutdownSNMPManagedNodeListTask() override {}
  int OpenNodeListSource(const std::string&) override { return 0; }
  std::vector<int> NodeListAttributeLengths() override { return {}; }
  void MoveNodeListRow(int, int, const char*, int) override {}
  void CloseNodeListSource(int) override {}
  int CheckManagedNodeFilters(uint32_t) override { return 0; }
  void AutoStartMIBcollection(uint32_t) override {}
  NetworkMonitorServer* NetMonServer() override { return nullptr; }
  void ClearNetMonServer() override {}
  bool HasNetNodeSourceTemplate() override { return false; }
  int OpenNetworkSource(const std::string&) override { return 0; }
  int ChangeNetworkSourceState(int, int state) override { return state; }
  void MoveNetworkNodeRow(int, const char*, int) override {}
};

// The process's engine calls, made at the first use and kept for the process.
StandaloneEngine* Anchor();

}  // namespace qavsnmplib
