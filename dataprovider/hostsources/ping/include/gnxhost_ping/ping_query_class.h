// The ping source: lists of network nodes watched with ICMP echo, one row per node. Each
// node list gets a worker thread that pings its nodes round after round; a collection
// copies the latest state of every node into rows.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_ping/node_list_file.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/agent_definition.h"

namespace gnxhost {

class Ping;

// The state of one node as its worker last left it.
struct ManagedNodeListNodeEntry {
  std::string host_name;
  std::string address_text;
  std::string timestamp;  // start of the node's latest round, 16 characters
  int32_t online = 0;
  int32_t response_time = 0;  // milliseconds, of the latest answered round
  int32_t rounds = 0;
  sockaddr_storage address{};
};

// One node list and its worker.
class ManagedNodeListEntry {
 public:
  ManagedNodeListEntry() = default;
  ~ManagedNodeListEntry() { stopWorker(); }
  ManagedNodeListEntry(const ManagedNodeListEntry&) = delete;
  ManagedNodeListEntry& operator=(const ManagedNodeListEntry&) = delete;

  std::string input_file_name;
  std::string file_path;
  std::string list_name;
  std::string filter_text;
  int32_t filter_mode = 0;
  std::vector<sockaddr_storage> nodes;  // the ManagedNodeArray, resolved, in file order
  bool changed = false;

  // The node states (empty until the worker has built them), read under the list's lock.
  std::vector<ManagedNodeListNodeEntry> snapshot() const;
  bool workerRunning() const { return worker_.joinable(); }

  // Starts the worker, which pings with the product code's engine library.
  void startWorker(const std::string& product_code);
  // Asks the worker to stop without waiting.
  void requestStop();
  // Asks the worker to stop and waits for it: it ends after the current attempt.
  void stopWorker();

 private:
  // Nodes of a round pinged at once, each on a thread of the round.
  static constexpr size_t kParallelNodes = 64;

  void run(std::string product_code);
  // One node's attempts of a round, and its entry updated with the outcome.
  void pingNode(Ping& ping, size_t i);
  void buildManagedNodeConfiguration();
  bool sleepUnlessStopped(std::chrono::seconds pause);

  mutable std::mutex mutex_;  // guards entries_ between the worker and collections
  std::vector<ManagedNodeListNodeEntry> entries_;
  std::atomic<bool> stop_{false};
  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  std::thread worker_;
};

// The pause between rounds: 60 seconds less the round's, above 30 or below 0 made 30.
int32_t PauseAfterRound(int32_t round_seconds);

class PingQueryClass : public ResultsManager {
 public:
  static constexpr int32_t kObjectType = 17;
  // Answer wait and attempts per node and round.
  static constexpr int kWaitMilliseconds = 2000;
  static constexpr int kAttempts = 3;

  PingQueryClass(const char* application, const char* group);
  // A subnode's copy: it loads the node lists again and runs workers of its own.
  PingQueryClass(const PingQueryClass& original, const char* subnode_key);
  ~PingQueryClass() override;

  void printResults() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return group_name_.c_str(); }
  int32_t getPerfObjectStatus() override { return object_status_; }
  int32_t getPerfErrorCode() override { return error_code_; }

  // The loaded node lists, in configuration order.
  size_t nodeListCount() const;
  const ManagedNodeListEntry& nodeList(size_t index) const;

 private:
  void declareAttributes();
  void initManagement();
  void readManagedNodeListConfigFile();
  int loadManagedNodeList(const std::string& input_file_name);
  bool addNodeToManagedNodeArray(ManagedNodeListEntry& list, const NodeName& node);
  std::string nodeListPath(const std::string& input_file_name) const;

  std::string group_name_;
  std::string config_path_;
  int32_t object_status_ = 0;
  int32_t error_code_ = 0;
  mutable std::mutex node_lists_mutex_;  // guards node_lists_
  std::vector<std::unique_ptr<ManagedNodeListEntry>> node_lists_;
};

// Reads <ping> elements: each makes a ping source; its attributes are built in.
class PingXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  PingXMLConfigParser() : RegisteredXMLConfigParser("ping") {}
  void startElement(const char* name, const StringHashtable& attributes) override;
  void endElement(const char*) override {}
};

}  // namespace gnxhost
