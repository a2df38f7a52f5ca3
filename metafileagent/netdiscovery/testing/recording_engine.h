// A recording stand-in for the engine: keeps each row with its table and sample-set
// control, the log and console messages, and answers look-ups from tables a test fills.
// Thread-safe, since discovery threads report side by side.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "engine_services.h"

namespace qavsnmp::testing {

struct RecordedRow {
  ProviderTable table;
  int control;
  std::string text;
};

class RecordingEngine : public EngineServices {
 public:
  // Tables whose source entry exists; all of them unless a test says otherwise.
  void SetSourceEntry(ProviderTable table, bool present) {
    std::lock_guard<std::mutex> hold(mutex_);
    absent_[table] = !present;
  }
  void SetNetworkName(uint32_t network, const std::string& name) {
    std::lock_guard<std::mutex> hold(mutex_);
    networkNames_[network] = name;
  }
  void SetMibValue(uint32_t agent, const std::string& oid, MibValue value) {
    std::lock_guard<std::mutex> hold(mutex_);
    mibValues_[{agent, oid}] = std::move(value);
  }
  void SetRedirectionSources(std::vector<std::string> sources) {
    std::lock_guard<std::mutex> hold(mutex_);
    redirection_ = std::move(sources);
    redirectionRequested_ = !redirection_.empty();
  }
  bool RedirectionRequested() {
    std::lock_guard<std::mutex> hold(mutex_);
    return redirectionRequested_;
  }
  void SetAttribute(const std::string& oid, const std::string& attribute) {
    std::lock_guard<std::mutex> hold(mutex_);
    attributes_[oid] = attribute;
  }

  std::vector<RecordedRow> Rows() {
    std::lock_guard<std::mutex> hold(mutex_);
    return rows_;
  }
  std::vector<std::string> RowTexts(ProviderTable table) {
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<std::string> texts;
    for (const RecordedRow& row : rows_)
      if (row.table == table) texts.push_back(row.text);
    return texts;
  }
  std::vector<std::pair<std::string, std::string>> RedirectedRows() {
    std::lock_guard<std::mutex> hold(mutex_);
    return redirected_;
  }
  // The provider log's messages in order, with an anchor or without.
  std::vector<std::pair<int, std::string>> LogMessages() {
    std::lock_guard<std::mutex> hold(mutex_);
    return log_;
  }
  // Those sent without an anchor.
  std::vector<std::pair<int, std::string>> LogMessagesWithoutAnchor() {
    std::lock_guard<std::mutex> hold(mutex_);
    return unanchored_;
  }
  struct ConsoleLine {
    std::string text, category, severity;
  };
  std::vector<ConsoleLine> ConsoleMessages() {
    std::lock_guard<std::mutex> hold(mutex_);
    return console_;
  }
  std::vector<std::pair<uint32_t, std::string>> Requests() {
    std::lock_guard<std::mutex> hold(mutex_);
    return requests_;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(mutex_);
    rows_.clear();
    log_.clear();
    unanchored_.clear();
    console_.clear();
    redirected_.clear();
    requests_.clear();
  }

  bool HasSourceEntry(ProviderTable table) override {
    std::lock_guard<std::mutex> hold(mutex_);
    return !absent_[table];
  }
  void MoveDataToDCH(ProviderTable table, int control, const char* row, int length) override {
    std::lock_guard<std::mutex> hold(mutex_);
    rows_.push_back({table, control, std::string(row, static_cast<size_t>(length))});
  }
  void UpdateSourceEntryState(ProviderTable, int) override {}
  void QueueAndWaitDCHstatus(ProviderTable) override {}
  bool TrapRedirectionRequested() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return redirectionRequested_;
  }
  void ClearTrapRedirection() override {
    std::lock_guard<std::mutex> hold(mutex_);
    redirectionRequested_ = false;
  }
  std::vector<std::string> TrapRedirectionSources() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return redirection_;
  }
  bool MoveDataToRedirectedSource(const std::string& source, const char* row, int length) override {
    std::lock_guard<std::mutex> hold(mutex_);
    redirected_.emplace_back(source, std::string(row, static_cast<size_t>(length)));
    return true;
  }
  void SendDPlogMessage(int number, const std::string& insert) override {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.emplace_back(number, insert);
  }
  void SendDPlogMessageWithoutAnchor(int number, const std::string& insert) override {
    std::lock_guard<std::mutex> hold(mutex_);
    log_.emplace_back(number, insert);
    unanchored_.emplace_back(number, insert);
  }
  void ConsoleMessage(const std::string& text, const std::string& category,
                      const std::string& severity) override {
    std::lock_guard<std::mutex> hold(mutex_);
    console_.push_back({text, category, severity});
  }
  std::string LocateSNMPnetworkSymbolicName(uint32_t network) override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = networkNames_.find(network);
    return found == networkNames_.end() ? "" : found->second;
  }
  std::string LocateSNMPnodeCommunityName(uint32_t) override { return ""; }
  std::string LocateAttributeByOID(const std::string& oid) override {
    std::lock_guard<std::mutex> hold(mutex_);
    auto found = attributes_.find(oid);
    return found == attributes_.end() ? "" : found->second;
  }
  MibValue RetrieveOneMIBvariable(int, uint32_t, uint32_t agent, const std::string&,
                                  const std::string& oid) override {
    std::lock_guard<std::mutex> hold(mutex_);
    requests_.emplace_back(agent, oid);
    auto found = mibValues_.find({agent, oid});
    return found == mibValues_.end() ? MibValue{} : found->second;
  }
  std::string RetrieveNextInstance(uint32_t, const std::string&, const std::string&,
                                   const std::string&) override {
    return "";
  }
  void EmitSNMPtrap(const std::string&) override {}
  void ReadSNMPManagedNodeListConfigFile() override {}
  void ShutdownSNMPManagedNodeListTask() override {}
  // ---- managed node list sources: rows recorded per source (handle - 1) ----
  struct ListRow {
    int source, control;
    std::string text;
  };
  void SetNodeListTemplate(bool present) {
    std::lock_guard<std::mutex> hold(mutex_);
    noListTemplate_ = !present;
  }
  void SetNodeListLengths(std::vector<int> lengths) {
    std::lock_guard<std::mutex> hold(mutex_);
    listLengths_ = std::move(lengths);
  }
  std::vector<std::string> ListSources() {
    std::lock_guard<std::mutex> hold(mutex_);
    return listSources_;
  }
  std::vector<ListRow> ListRows() {
    std::lock_guard<std::mutex> hold(mutex_);
    return listRows_;
  }
  std::vector<int> ClosedListSources() {
    std::lock_guard<std::mutex> hold(mutex_);
    return closedLists_;
  }
  int OpenNodeListSource(const std::string& nodeName) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (noListTemplate_) return 0;
    listSources_.push_back(nodeName);
    return static_cast<int>(listSources_.size());
  }
  std::vector<int> NodeListAttributeLengths() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return listLengths_;
  }
  void MoveNodeListRow(int source, int control, const char* row, int length) override {
    std::lock_guard<std::mutex> hold(mutex_);
    listRows_.push_back({source, control, std::string(row, static_cast<size_t>(length))});
  }
  void CloseNodeListSource(int source) override {
    std::lock_guard<std::mutex> hold(mutex_);
    closedLists_.push_back(source);
  }
  int CheckManagedNodeFilters(uint32_t) override { return 0; }
  void AutoStartMIBcollection(uint32_t) override {}

  // ---- network monitoring ----
  void SetNetMonServer(NetworkMonitorServer* server) {
    std::lock_guard<std::mutex> hold(mutex_);
    server_ = server;
  }
  void SetNetNodeTemplate(bool present) {
    std::lock_guard<std::mutex> hold(mutex_);
    noTemplate_ = !present;
  }
  // Source names by handle (handle - 1), and each state change asked.
  std::vector<std::string> NetworkSources() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sources_;
  }
  std::vector<std::pair<int, int>> SourceStates() {
    std::lock_guard<std::mutex> hold(mutex_);
    return sourceStates_;
  }
  std::vector<std::pair<int, std::string>> NodeRows() {
    std::lock_guard<std::mutex> hold(mutex_);
    return nodeRows_;
  }
  NetworkMonitorServer* NetMonServer() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return server_;
  }
  void ClearNetMonServer() override {
    std::lock_guard<std::mutex> hold(mutex_);
    server_ = nullptr;
  }
  bool HasNetNodeSourceTemplate() override {
    std::lock_guard<std::mutex> hold(mutex_);
    return !noTemplate_;
  }
  int OpenNetworkSource(const std::string& name) override {
    std::lock_guard<std::mutex> hold(mutex_);
    for (size_t i = 0; i < sources_.size(); ++i)
      if (sources_[i] == name) return static_cast<int>(i + 1);
    sources_.push_back(name);
    return static_cast<int>(sources_.size());
  }
  int ChangeNetworkSourceState(int source, int state) override {
    std::lock_guard<std::mutex> hold(mutex_);
    sourceStates_.emplace_back(source, state);
    return state == kSourceReady ? kSourceOnline : state;
  }
  void MoveNetworkNodeRow(int source, const char* row, int length) override {
    std::lock_guard<std::mutex> hold(mutex_);
    nodeRows_.emplace_back(source, std::string(row, static_cast<size_t>(length)));
  }

 private:
  std::mutex mutex_;
  std::map<ProviderTable, bool> absent_;
  std::map<uint32_t, std::string> networkNames_;
  std::map<std::pair<uint32_t, std::string>, MibValue> mibValues_;
  std::vector<std::string> redirection_;
  bool redirectionRequested_ = false;
  std::map<std::string, std::string> attributes_;
  std::vector<RecordedRow> rows_;
  std::vector<std::pair<std::string, std::string>> redirected_;
  std::vector<std::pair<int, std::string>> log_;
  std::vector<std::pair<int, std::string>> unanchored_;
  std::vector<ConsoleLine> console_;
  std::vector<std::pair<uint32_t, std::string>> requests_;
  NetworkMonitorServer* server_ = nullptr;
  bool noTemplate_ = false;
  std::vector<std::string> sources_;
  std::vector<std::pair<int, int>> sourceStates_;
  std::vector<std::pair<int, std::string>> nodeRows_;
  bool noListTemplate_ = false;
  std::vector<int> listLengths_;
  std::vector<std::string> listSources_;
  std::vector<ListRow> listRows_;
  std::vector<int> closedLists_;
};

}  // namespace qavsnmp::testing
