// Every call the SNMP provider makes of its metafile engine instance, in one interface.
// The adapter over the engine implements it once the engine's SNMP pieces exist; tests
// use the recording engine of testing/. Addresses are IPv4 in network byte order.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

struct NetworkMonitorServer;

namespace qavsnmp {

// The provider's tables whose source entries hang in the engine's anchor block.
enum class ProviderTable { kTrap, kRouter, kNetSummary, kMibStatus, kManagedNodes };

// Sample-set control values of a row (the engine's own).
inline constexpr int kFirstRow = 1;
inline constexpr int kLastRow = 16;
inline constexpr int kOneRowSet = 17;
inline constexpr int kDeleteRow = 221;

// Source entry states used by the provider.
inline constexpr int kSourceReady = 5;
inline constexpr int kSourceOutput = 8;
inline constexpr int kSourceOnline = 6;
inline constexpr int kSourceInactive = 11;

// The BER type of a value read by a one-variable request, with its bytes (an OCTET
// STRING as text); type 0 when there was no usable answer. stopped: the provider's stop
// ended the wait (or came before it), so that the agent's silence says nothing of it.
struct MibValue {
  int type = 0;
  std::string value;
  bool stopped = false;
};

class EngineServices {
 public:
  virtual ~EngineServices() = default;

  // ---- rows (QAVP_MoveDataToDCH with the source entry's sample-set control) ----
  // False while the table's source entry does not exist.
  virtual bool HasSourceEntry(ProviderTable table) = 0;
  // Sets the table's sample-set control and hands the ";" row to the data collector.
  virtual void MoveDataToDCH(ProviderTable table, int control, const char* row, int length) = 0;
  // QAVP_UpdateSourceEntryState and QAVP_QueueAndWaitDCHstatus for a table's source.
  virtual void UpdateSourceEntryState(ProviderTable table, int state) = 0;
  virtual void QueueAndWaitDCHstatus(ProviderTable table) = 0;
  // The anchor's trap-redirection switch (a metafile defines a table fed by trap sources).
  virtual bool TrapRedirectionRequested() = 0;
  virtual void ClearTrapRedirection() = 0;
  // The sources of type "T" of applications marked for trap redirection, by name.
  virtual std::vector<std::string> TrapRedirectionSources() = 0;
  // Copies a trap row to one of them; false when its buffer could not be had.
  virtual bool MoveDataToRedirectedSource(const std::string& source, const char* row,
                                          int length) = 0;

  // ---- provider log and console ----
  // QAVP_SendDPlogMessage: numbered message QAV0nnn with an insert (may be empty), against
  // this provider's anchor.
  virtual void SendDPlogMessage(int number, const std::string& insert) = 0;
  // The same message without an anchor: the engine's log takes it as the process's.
  virtual void SendDPlogMessageWithoutAnchor(int number, const std::string& insert) = 0;
  // The agent's console message facility.
  virtual void ConsoleMessage(const std::string& text, const std::string& category,
                              const std::string& severity) = 0;

  // ---- name and community lists, attribute look-up ----
  // The symbolic name of a network from the engine's network name list, or "".
  virtual std::string LocateSNMPnetworkSymbolicName(uint32_t network) = 0;
  // The community configured for an agent, or "".
  virtual std::string LocateSNMPnodeCommunityName(uint32_t address) = 0;
  // The attribute of a loaded SNMP application for a dotted object identifier, or "".
  virtual std::string LocateAttributeByOID(const std::string& oid) = 0;

  // ---- one-variable requests to port 161 (QAVP_RetrieveOneMIBvariable) ----
  // Sent from the caller's socket with its request number; oid is dotted; community ""
  // takes the agent's, else the default one.
  virtual MibValue RetrieveOneMIBvariable(int socket, uint32_t requestNumber, uint32_t agent,
                                          const std::string& community, const std::string& oid) = 0;
  // The GETNEXT of QAVP_SNMPretrieveCurrentVarInstance: the next instance's suffix (from
  // ".") under base, or "" at the end.
  virtual std::string RetrieveNextInstance(uint32_t agent, const std::string& community,
                                           const std::string& base,
                                           const std::string& instance) = 0;

  // ---- trap emission and managed node lists ----
  virtual void EmitSNMPtrap(const std::string& actionText) = 0;
  virtual void ReadSNMPManagedNodeListConfigFile() = 0;
  virtual void ShutdownSNMPManagedNodeListTask() = 0;
  // A source of the managed node table of its own for one list (node name nodeName, ""
  // for none), brought on line; 0 when the table has no template or the source could not
  // be made or is not ready.
  virtual int OpenNodeListSource(const std::string& nodeName) = 0;
  // The lengths of the managed node table's attributes in row order; empty when unknown.
  virtual std::vector<int> NodeListAttributeLengths() = 0;
  // Hands one ";" row with its sample-set control to a list's source.
  virtual void MoveNodeListRow(int source, int control, const char* row, int length) = 0;
  // Takes a list's source off line.
  virtual void CloseNodeListSource(int source) = 0;
  // 2 when the managed node filters exclude the node.
  virtual int CheckManagedNodeFilters(uint32_t address) = 0;
  virtual void AutoStartMIBcollection(uint32_t address) = 0;

  // ---- network monitoring ----
  // The anchor's network monitor server object, or null; cleared when the server stops.
  virtual NetworkMonitorServer* NetMonServer() = 0;
  virtual void ClearNetMonServer() = 0;
  // The anchor's network node source template exists.
  virtual bool HasNetNodeSourceTemplate() = 0;
  // The network node source of that name, created from the template when missing and
  // marked as a network source; 0 when it could not be had.
  virtual int OpenNetworkSource(const std::string& name) = 0;
  // Sets a network source's state and waits for the data collector; the state after.
  virtual int ChangeNetworkSourceState(int source, int state) = 0;
  // Hands one ";" node row to a network source.
  virtual void MoveNetworkNodeRow(int source, const char* row, int length) = 0;
};

}  // namespace qavsnmp
