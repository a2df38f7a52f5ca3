// The provider's engine calls over its instance of the older engine build: rows through
// the tables' source entries of the anchor, source states through the manager's process
// entry, the provider log, the console, the name and community lists, SNMP requests,
// trap emission, the managed node lists and the network node sources of monitoring.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine_services.h"
#include "network_monitor.h"
#include "waiting_sockets.h"

struct DP_Anchor;
struct ProcessEntry;
struct SourceEntry;

namespace qavsnmp {

class EngineAdapter : public EngineServices {
 public:
  // manager is the process entry the provider's source changes are made under.
  EngineAdapter(DP_Anchor* anchor, ProcessEntry* manager);
  EngineAdapter(const EngineAdapter&) = delete;
  EngineAdapter& operator=(const EngineAdapter&) = delete;
  // Releases the process entries of the sources the provider made.
  ~EngineAdapter() override;

  DP_Anchor* anchor() const { return anchor_; }
  // The network monitor server object of the provider; StopServer ends its loop.
  NetworkMonitorServer& server() { return server_; }
  void StopServer();
  // Ends the wait of every SNMP request in flight and makes later ones end at once, with
  // their values marked stopped: the first step of the provider's stop.
  void EndWaits();

  bool HasSourceEntry(ProviderTable table) override;
  void MoveDataToDCH(ProviderTable table, int control, const char* row, int length) override;
  void UpdateSourceEntryState(ProviderTable table, int state) override;
  void QueueAndWaitDCHstatus(ProviderTable table) override;
  bool TrapRedirectionRequested() override;
  void ClearTrapRedirection() override;
  std::vector<std::string> TrapRedirectionSources() override;
  bool MoveDataToRedirectedSource(const std::string& source, const char* row, int length) override;
  void SendDPlogMessage(int number, const std::string& insert) override;
  void SendDPlogMessageWithoutAnchor(int number, const std::string& insert) override;
  void ConsoleMessage(const std::string& text, const std::string& category,
                      const std::string& severity) override;
  std::string LocateSNMPnetworkSymbolicName(uint32_t network) override;
  std::string LocateSNMPnodeCommunityName(uint32_t address) override;
  std::string LocateAttributeByOID(const std::string& oid) override;
  MibValue RetrieveOneMIBvariable(int socket, uint32_t requestNumber, uint32_t agent,
                                  const std::string& community, const std::string& oid) override;
  std::string RetrieveNextInstance(uint32_t agent, const std::string& community,
                                   const std::string& base, const std::string& instance) override;
  void EmitSNMPtrap(const std::string& actionText) override;
  void ReadSNMPManagedNodeListConfigFile() override;
  void ShutdownSNMPManagedNodeListTask() override;
  int OpenNodeListSource(const std::string& nodeName) override;
  std::vector<int> NodeListAttributeLengths() override;
  void MoveNodeListRow(int source, int control, const char* row, int length) override;
  void CloseNodeListSource(int source) override;
  int CheckManagedNodeFilters(uint32_t address) override;
  void AutoStartMIBcollection(uint32_t address) override;
  NetworkMonitorServer* NetMonServer() override;
  void ClearNetMonServer() override;
  bool HasNetNodeSourceTemplate() override;
  int OpenNetworkSource(const std::string& name) override;
  int ChangeNetworkSourceState(int source, int state) override;
  void MoveNetworkNodeRow(int source, const char* row, int length) override;

 private:
  SourceEntry* TableSource(ProviderTable table) const;
  // A new source of the template's table (type BASE), its attributes copied and the table
  // completed; null without storage.
  SourceEntry* NewSourceLike(SourceEntry* model, const char* nodeName);
  // Sets the source's control for one row, hands the row over and puts the control back.
  void SendRow(SourceEntry* source, int control, const char* row, int length);
  void QueueAndWait(SourceEntry* source, ProcessEntry* task);

  // A source the provider made, with the process entry its state changes wait on.
  struct OwnSource {
    SourceEntry* source;
    ProcessEntry* task;
  };
  OwnSource* Own(std::vector<OwnSource>& sources, std::mutex& lock, int handle);

  DP_Anchor* anchor_;
  ProcessEntry* manager_;
  // One row at a time per table (by ProviderTable), so that a row's control stays its own.
  std::mutex rowLocks_[5];
  std::mutex networkRowLock_;
  NetworkMonitorServer server_;
  std::atomic<bool> serverActive_{true};
  std::mutex networkSourcesLock_;  // the handles of network node sources (handle - 1)
  std::vector<OwnSource> networkSources_;
  std::mutex listSourcesLock_;  // the managed node lists' sources (handle - 1)
  std::vector<OwnSource> listSources_;
  WaitingSockets waits_;  // the sockets of the SNMP requests in flight
};

}  // namespace qavsnmp
