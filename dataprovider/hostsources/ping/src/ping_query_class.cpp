/*
 * Monitors lists of network nodes by ping and presents the latest state of each node as result
 * rows. Constructing a query object reads the configuration, loads and resolves each list it
 * names, and then starts one worker thread per list. A worker builds its node entries once and
 * pings them in rounds with several threads, while collection only copies what the last pings left
 * behind. Each list's mutex guards its entries, and a second mutex guards the set of lists;
 * neither is held during a ping. Nodes must be loaded before the worker starts, because it does
 * not look at them again.
 */
#include "gnxhost_ping/ping_query_class.h"

#include <pthread.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_ping/icmp_echo.h"
#include "gnxhost_ping/zj_helper.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/regular_file.h"

namespace gnxhost {
namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int kProtocolUdp = 17;
constexpr int kSocketDatagram = 2;
constexpr std::chrono::seconds kSleepStep{3};
// Node lists and their configuration are text of a few node names a line.
constexpr size_t kMaxListFileBytes = 16u << 20;

// The built-in attributes, in row order.
struct Column {
  const char* name;
  int32_t raw_type;  // 1 text, 0 integer
  int32_t size;
};
// The names must agree with those compared in internalCollectData; a column unknown there gets no
// value in the row.
constexpr Column kColumns[] = {
    {"Address", STRING_DATA, 32},
    {"Current_Response_Time", NUMERIC_DATA, 4},
    {"Name", STRING_DATA, 128},
    {"Node_Description", STRING_DATA, 256},
    {"Node_Status", NUMERIC_DATA, 4},
    {"Node_Type", NUMERIC_DATA, 4},
    {"Status_Timestamp", STRING_DATA, 16},
};

// Ports are not compared, so the same host listed with ports 80 and 443 counts as one node.
// Addresses of different families are never equal.
bool SameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET)
    return std::memcmp(&reinterpret_cast<const sockaddr_in&>(a).sin_addr,
                       &reinterpret_cast<const sockaddr_in&>(b).sin_addr, 4) == 0;
  if (a.ss_family == AF_INET6)
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, 16) == 0;
  return false;
}

int32_t PortOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

}  // namespace

// Aims at one round a minute, with a pause of 0 to 30 seconds. A round of 45 seconds gives 15; one
// of 10 gives 50, which is cut to 30; one of 70 gives -10, which also becomes 30.
int32_t PauseAfterRound(int32_t round_seconds) {
  int32_t pause = 60 - round_seconds;
  return pause > 30 || pause < 0 ? 30 : pause;
}

// ---- one node list and its worker ----

std::vector<ManagedNodeListNodeEntry> ManagedNodeListEntry::snapshot() const {
  // The caller gets a copy and can walk through it without the lock while pings go on updating the
  // entries.
  std::lock_guard<std::mutex> hold(mutex_);
  return entries_;
}

// Must not be called while an earlier worker is still joinable: assigning to a joinable
// std::thread ends the program. The thread keeps its own copy of product_code, so the caller's
// string may go away.
void ManagedNodeListEntry::startWorker(const std::string& product_code) {
  stop_ = false;
  // Workers start while the definition is read, before the program has set its stop
  // signals aside for the thread that shuts it down: they take no signals at all.
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &before);
  worker_ = std::thread(&ManagedNodeListEntry::run, this, product_code);
  // A new thread inherits the mask of its creator, so the block is needed only around the
  // creation. Threads that the worker starts later inherit the blocked mask in turn.
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void ManagedNodeListEntry::requestStop() {
  {
    // The flag changes under the mutex the sleeper waits with. Otherwise the change could fall
    // between its test and its wait, and the wake-up would be lost until the pause ran out.
    std::lock_guard<std::mutex> hold(stop_mutex_);
    stop_ = true;
  }
  stop_signal_.notify_all();
}

// Can be called again, or for a worker that was never started; there is then nothing to join.
void ManagedNodeListEntry::stopWorker() {
  requestStop();
  if (worker_.joinable()) worker_.join();
}

bool ManagedNodeListEntry::sleepUnlessStopped(std::chrono::seconds pause) {
  std::unique_lock<std::mutex> hold(stop_mutex_);
  // wait_for returns the value of the predicate, so the negation gives true after a full pause and
  // false on a stop. If the stop came earlier, it returns without waiting.
  return !stop_signal_.wait_for(hold, pause, [this] { return stop_.load(); });
}

void ManagedNodeListEntry::buildManagedNodeConfiguration() {
  GNX_TRACE_BLOCK();
  if (!changed || nodes.empty()) return;
  // The new entries are built aside because name lookups can be slow. The lock is then needed only
  // to put the finished vector in place.
  std::vector<ManagedNodeListNodeEntry> built;
  built.reserve(nodes.size());
  for (const sockaddr_storage& node : nodes) {
    ManagedNodeListNodeEntry entry;
    entry.address = node;
    auto* address = reinterpret_cast<sockaddr*>(&entry.address);
    const char* text = ZJHelper_ntoa(address);
    entry.address_text = text != nullptr ? text : "";
    char* name = nullptr;
    // If no name can be found for the address, its text serves as the name.
    if (ZJHelper_ConvertAddrToName(address, &name, 0) == 1 && name != nullptr)
      entry.host_name = name;
    else
      entry.host_name = entry.address_text;
    std::free(name);  // the engine library hands out storage released with free
    GNX_TRACE(trace::kDetail, "Node %s address %s added\n", entry.host_name.c_str(),
              entry.address_text.c_str());
    built.push_back(std::move(entry));
  }
  std::lock_guard<std::mutex> hold(mutex_);
  entries_ = std::move(built);
  changed = false;
}

// Works on the entry at index i in three steps: mark it and copy what is needed under the lock,
// ping without the lock, then store the outcome under the lock again. The index stays valid in
// between because the entries are built before the first round and not resized afterwards.
void ManagedNodeListEntry::pingNode(Ping& ping, size_t i) {
  GNX_TRACE_BLOCK();
  std::string address_text;
  int32_t port = 0;
  char stamp[32] = "";
  ZJHelper_GetQuendalTime(stamp);
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ManagedNodeListNodeEntry& entry = entries_[i];
    // A collection that runs during the ping sees the node as offline with the new timestamp,
    // until the outcome is stored.
    entry.online = 0;
    entry.timestamp = stamp;
    address_text = entry.address_text;
    port = PortOf(entry.address);
  }
  // Response times come from a monotonic clock: the engine's millisecond stamp
  // restarts every minute.
  const SteadyClock::time_point start = SteadyClock::now();
  int32_t online = 0, response_time = 0;
  for (int attempt = 0; attempt < PingQueryClass::kAttempts && !stop_; ++attempt) {
    GNX_TRACE(trace::kDetail, "Pinging to see if node %s is online...\n", address_text.c_str());
    if (ping.QAVS_Ping(address_text.c_str(), port, PingQueryClass::kWaitMilliseconds) == 1) {
      online = 1;
      auto elapsed =
          std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count();
      // An answer in less than a millisecond is recorded as 1, so that 0 does not appear as a
      // measured time. The time runs from before the first attempt and includes attempts that
      // failed.
      response_time = elapsed < 1 ? 1 : static_cast<int32_t>(elapsed);
      break;
    }
  }
  GNX_TRACE(trace::kDetail, "Ping result: online=%d, responseTime=%d\n", online, response_time);
  std::lock_guard<std::mutex> hold(mutex_);
  ManagedNodeListNodeEntry& entry = entries_[i];
  entry.online = online;
  // A node that does not answer keeps the response time of its last success; online tells whether
  // it is current.
  if (online != 0) entry.response_time = response_time;
  ++entry.rounds;
}

void ManagedNodeListEntry::run(std::string product_code) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, ">>>>> ICMP Managed Node List worker process started. Thread: %X\n",
            static_cast<unsigned>(gettid()));
  buildManagedNodeConfiguration();
  Ping& ping = SharedPing(product_code.c_str());
  // The entries are not rebuilt during the rounds, so one count serves for the life of the thread.
  const size_t count = snapshot().size();  // fixed from here on
  while (!stop_) {
    if (count == 0) {
      GNX_TRACE(trace::kError, "*****ManagedNodeListNodeEntry is NULL. Monitor bypassed\n");
      break;
    }
    const SteadyClock::time_point round_start = SteadyClock::now();
    // The nodes wait side by side, each with its own attempts and waits: a silent node
    // holds up only its own lane, not every node after it.
    std::atomic<size_t> next{0};
    // Each lane takes the next free index from the shared counter, so no node is pinged twice in a
    // round. With five nodes and two lanes, the first take 0 and 1, and whichever finishes first
    // goes on with 2.
    auto lane = [&] {
      for (size_t i = next++; i < count && !stop_; i = next++) pingNode(ping, i);
    };
    {
      std::vector<std::thread> lanes;
      const size_t wanted = std::min(count, kParallelNodes);
      // Counting starts at 1 because the worker itself serves as a lane: three wanted lanes mean
      // two extra threads.
      for (size_t l = 1; l < wanted; ++l) lanes.emplace_back(lane);
      lane();
      // The lanes hold references to the counter and other locals of this round, so all must have
      // ended before the block is left.
      for (std::thread& t : lanes) t.join();
    }
    if (stop_) break;
    auto taken =
        std::chrono::duration_cast<std::chrono::seconds>(SteadyClock::now() - round_start).count();
    int32_t pause = PauseAfterRound(static_cast<int32_t>(taken));
    GNX_TRACE(trace::kDetail, "Pause for monitoring window %d seconds\n", pause);
    if (!sleepUnlessStopped(std::chrono::seconds(pause))) break;
  }
  GNX_TRACE(trace::kDetail, ">>>>> ICMP Managed Node List worker process ended\n");
}

// ---- the query class ----

PingQueryClass::PingQueryClass(const char* application, const char* group)
    : ResultsManager(application, group, kObjectType), group_name_(group != nullptr ? group : "") {
  GNX_TRACE_FUNCTION();
  declareAttributes();
  initManagement();
}

PingQueryClass::PingQueryClass(const PingQueryClass& original, const char* subnode_key)
    : ResultsManager(original, subnode_key), group_name_(original.group_name_) {
  GNX_TRACE_FUNCTION();
  // The copy reads the configuration again and starts workers of its own; the lists of the
  // original are not shared.
  initManagement();
}

PingQueryClass::~PingQueryClass() {
  GNX_TRACE_FUNCTION();
  // Every worker is told to stop first, so that they wind down together.
  std::lock_guard<std::mutex> hold(node_lists_mutex_);
  for (auto& list : node_lists_) list->requestStop();
  // The workers run on the list objects, so they must be joined before those are destroyed.
  // Holding node_lists_mutex_ meanwhile cannot block them, as they do not take it.
  for (auto& list : node_lists_) list->stopWorker();
  clearResultSet();
}

void PingQueryClass::declareAttributes() {
  for (const Column& c : kColumns) {
    auto* metric = new Metric();
    metric->setPortavaName(c.name);
    metric->setMetricName(c.name);
    metric->setRawMetricType(c.raw_type);
    metric->setSize(c.size);
    addMetric(metric);  // the group's metric list owns it
  }
}

ZJClientClass* PingQueryClass::subnodeCopy(const char* subnode_key, void*) {
  return new PingQueryClass(*this, subnode_key);
}

// A failure does not throw: the object stays in place as inactive with an error code, and no
// worker is started.
void PingQueryClass::initManagement() {
  GNX_TRACE_FUNCTION();
  if (ZJHelper::isZJLibraryRegistered(getApplicationName()) != EngineLibrary::kRegistered) {
    object_status_ = PERF_OBJECT_INACTIVE;
    error_code_ = MISSING_LIBRARY;
    return;
  }
  SharedPing(getApplicationName());
  readManagedNodeListConfigFile();
  // Taken only after the configuration has been read, because loadManagedNodeList locks the same
  // mutex for itself. A std::mutex cannot be locked twice by one thread.
  std::lock_guard<std::mutex> hold(node_lists_mutex_);
  if (node_lists_.empty()) {
    object_status_ = PERF_OBJECT_INACTIVE;
    error_code_ = GENERIC_ERROR;
    return;
  }
  for (auto& list : node_lists_) {
    GNX_TRACE(trace::kDetail, "Start Managed Node List worker task\n");
    list->startWorker(getApplicationName());
    GNX_TRACE(trace::kDetail, "QAVS_ManagedNodeListTask thread created\n");
  }
}

void PingQueryClass::readManagedNodeListConfigFile() {
  GNX_TRACE_FUNCTION();
  const char* configured = BSS1_GetEnv("XDP_NETMAN_HOTLIST_CONFIG_FILE", nullptr);
  // A variable that is set but empty counts as not set.
  if (configured != nullptr && *configured != '\0') {
    config_path_ = qfn::NativePath(configured);
  } else {
    const char* bin = BSS1_GetEnv("AGENT_BIN_DIR", nullptr);
    if (bin == nullptr) {
      GNX_TRACE(trace::kState, "Node List file name not defined.\n");
      // config_path_ stays empty, no list is loaded, and initManagement then marks the object
      // inactive.
      return;
    }
    config_path_ = qfn::NativePath(std::string(bin) + "/QAVSLIST");
  }
  // Only regular files: a FIFO or a device at a configured path would hold the reader.
  std::string configText;
  if (qfn::ReadRegularFile(config_path_, kMaxListFileBytes, &configText) != 0) {
    GNX_TRACE(trace::kError,
              "Note: Managed Node List configuration file %s open failed, ErrorText <%s>\n",
              config_path_.c_str(), std::strerror(errno));
    return;
  }
  std::istringstream config(configText);
  int32_t number = 0;
  for (std::string record; ReadRecord(config, kMaxConfigRecord, &record);) {
    GNX_TRACE(trace::kDetail, "Managed Node List Config Rec %d ->%s", ++number, record.c_str());
    if (record[0] == '*') continue;
    std::string line = removeCRandLF(record, 'B');
    for (size_t at = 0; at < line.size();) {
      size_t start = line.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      size_t end = line.find(' ', start);
      if (end == std::string::npos) end = line.size();
      // The result is not used, so a list that cannot be loaded does not keep the following ones
      // from being tried.
      loadManagedNodeList(line.substr(start, end - start));
      at = end;
    }
  }
}

// A full path is used as given. Any other name is looked up beside the configuration file: with
// "/cfg/QAVSLIST", "lab.txt" becomes "/cfg/lab.txt". Only if the configuration path has no
// separator does AGENT_BIN_DIR serve, or the current directory without it.
std::string PingQueryClass::nodeListPath(const std::string& input_file_name) const {
  if (ZJHelper_IsThisFullyQualifiedName(input_file_name.c_str()) || input_file_name[0] == '/')
    return qfn::NativePath(input_file_name);
  size_t separator = config_path_.find_last_of("/\\");
  if (separator != std::string::npos)
    return qfn::NativePath(config_path_.substr(0, separator + 1) + input_file_name);
  const char* bin = BSS1_GetEnv("AGENT_BIN_DIR", nullptr);
  return qfn::NativePath(std::string(bin != nullptr ? bin : ".") + "/" + input_file_name);
}

// Returns 1 when the file was processed, even if it held nothing to keep, and 0 when it was
// bypassed. The list is filled before the lock is taken, so slow name resolution does not hold up
// other users of node_lists_.
int PingQueryClass::loadManagedNodeList(const std::string& input_file_name) {
  GNX_TRACE_FUNCTION();
  if (config_path_.empty()) {
    GNX_TRACE(trace::kDetail, "***** Managed Node List file name not defined\n");
    return 0;
  }
  if (input_file_name.empty()) {
    GNX_TRACE(trace::kError, "***** Managed Node List input file name not specified\n");
    return 0;
  }
  GNX_TRACE(trace::kError, "Managed Node List input file name: %s\n", input_file_name.c_str());
  std::string path = nodeListPath(input_file_name);
  std::string listText;
  if (qfn::ReadRegularFile(path, kMaxListFileBytes, &listText) != 0) {
    GNX_TRACE(trace::kError, "***** Input managed node list file %s does not exist\n",
              path.c_str());
    return 0;
  }
  std::istringstream in(listText);
  auto list = std::make_unique<ManagedNodeListEntry>();
  list->input_file_name = input_file_name;
  list->file_path = path;
  NodeListText text = ParseNodeList(in, input_file_name);
  list->list_name = text.list_name;
  list->filter_text = text.filter_text;
  list->filter_mode = text.filter_mode;
  for (const NodeName& node : text.nodes) addNodeToManagedNodeArray(*list, node);
  GNX_TRACE(trace::kDetail, "%d managed node list records processed, Total nodes %d\n",
            text.records, static_cast<int>(list->nodes.size()));
  // A file with a filter but no nodes is kept as a list; its worker finds no entries and ends.
  if (list->filter_mode == kNoFilter && list->nodes.empty()) return 1;  // nothing to keep
  if (list->list_name.empty()) list->list_name = DefaultListName(input_file_name);
  std::lock_guard<std::mutex> hold(node_lists_mutex_);
  // The limit is tested under the same lock as the insertion, so the count cannot change between
  // the two.
  if (node_lists_.size() >= kMaxNodeLists) {
    GNX_TRACE(trace::kError, "***** More than %zu node lists; %s is bypassed\n", kMaxNodeLists,
              input_file_name.c_str());
    return 0;
  }
  // The comparison ignores case. An equal name only causes a warning, and both lists are kept.
  for (const auto& other : node_lists_)
    if (strcasecmp(other->list_name.c_str(), list->list_name.c_str()) == 0)
      GNX_TRACE(trace::kError, "Warning: Same LISTNAME <%s> appears in more than one input file\n",
                list->list_name.c_str());
  // Makes sure that the worker's first build is not skipped.
  list->changed = true;
  node_lists_.push_back(std::move(list));
  return 1;
}

// Resolves the name and adds its address unless the list already has it; returns true only when a
// node was added. Duplicates are found after resolution, so two names for one address give one
// entry, the first. Other lists are not searched.
bool PingQueryClass::addNodeToManagedNodeArray(ManagedNodeListEntry& list, const NodeName& node) {
  GNX_TRACE_BLOCK();
  const char* name = node.name.c_str();
  // A leading "-" marks a node as removed while its name stays in the file.
  if (name[0] == '-') {
    GNX_TRACE(trace::kError, "Skipping removed node <%s>\n", name);
    return false;
  }
  int family = ZJHelper_UseDefaultIPfamily();
  sockaddr_storage address{};
  auto* record = reinterpret_cast<sockaddr*>(&address);
  if (ZJHelper_InitializeSocketAddress(name, family, node.port, kProtocolUdp, kSocketDatagram, 0, 0,
                                       record) != 1) {
    // The default family is tried first and the other one once after it, so a host known under
    // only one of them is still found.
    family = family == AF_INET ? AF_INET6 : AF_INET;
    GNX_TRACE(trace::kDetail,
              family == AF_INET6 ? "Retrying <%s> socket address initialization with IPv6_SOCK\n"
                                 : "Retrying <%s> socket address initialization with IPv4_SOCK\n",
              name);
    // Clears anything the failed attempt may have left in the structure before it is filled again.
    address = {};
    if (ZJHelper_InitializeSocketAddress(name, family, node.port, kProtocolUdp, kSocketDatagram, 0,
                                         0, record) != 1) {
      GNX_TRACE(trace::kError,
                "***** Input node name <%s> family <%d> errno <%d> in file %s is unresolved. "
                "Bypassed\n",
                name, family, errno, list.input_file_name.c_str());
      return false;
    }
  }
  if (address.ss_family != AF_INET && address.ss_family != AF_INET6) return false;
  for (const sockaddr_storage& known : list.nodes) {
    if (SameAddress(known, address)) {
      GNX_TRACE(trace::kState, "Add bypassed. Node <%s> is already being monitored\n", name);
      return false;
    }
  }
  list.nodes.push_back(address);
  list.changed = true;
  GNX_TRACE(trace::kState, "Adding node <%s> <%s> to managed node array\n", name,
            ZJHelper_ntoa(record));
  return true;
}

size_t PingQueryClass::nodeListCount() const {
  std::lock_guard<std::mutex> hold(node_lists_mutex_);
  return node_lists_.size();
}

const ManagedNodeListEntry& PingQueryClass::nodeList(size_t index) const {
  std::lock_guard<std::mutex> hold(node_lists_mutex_);
  // An index out of range throws std::out_of_range. The reference outlives the lock: lists are
  // held by pointer, so adding another does not move them, and they last until the destructor.
  return *node_lists_.at(index);
}

// Adds one row for each node of each list. The set of lists is locked first and each list's own
// mutex inside snapshot; other code that needs both must keep this order. No ping is started or
// awaited here.
void PingQueryClass::internalCollectData(void*) {
  GNX_TRACE_FUNCTION();
  std::lock_guard<std::mutex> hold(node_lists_mutex_);
  for (const auto& list : node_lists_) {
    for (const ManagedNodeListNodeEntry& node : list->snapshot()) {
      auto row = std::make_unique<ResultInstance>("", getMetricCount());
      for (ListCursor c = getMetricCursor(); c.hasMoreElements(); c.setToNext()) {
        auto* metric = static_cast<Metric*>(c.getCurrentElement());
        const char* name = metric->getName();
        GNX_TRACE(trace::kDetail, "Dealing with metric %s", name);
        std::unique_ptr<ResultMetric> value;
        // The metric's name selects the source of its value. Node_Description is passed as a null
        // text and Node_Type is 1 for every node, since the entries hold neither.
        if (std::strcmp(name, "Address") == 0)
          value = std::make_unique<ResultMetric>(metric, node.address_text.c_str());
        else if (std::strcmp(name, "Current_Response_Time") == 0)
          value = std::make_unique<ResultMetric>(metric, static_cast<int64_t>(node.response_time));
        else if (std::strcmp(name, "Name") == 0)
          value = std::make_unique<ResultMetric>(metric, node.host_name.c_str());
        else if (std::strcmp(name, "Node_Description") == 0)
          value = std::make_unique<ResultMetric>(metric, static_cast<const char*>(nullptr));
        else if (std::strcmp(name, "Node_Status") == 0)
          value = std::make_unique<ResultMetric>(metric, node.online);
        else if (std::strcmp(name, "Node_Type") == 0)
          value = std::make_unique<ResultMetric>(metric, int32_t{1});
        else if (std::strcmp(name, "Status_Timestamp") == 0)
          value = std::make_unique<ResultMetric>(metric, node.timestamp.c_str());
        // A metric whose name matches none of the above adds nothing to the row.
        if (value) row->addMetric(std::move(value));
      }
      addResultInstance(std::move(row));
    }
  }
  printResults();
}

void PingQueryClass::printResults() {
  GNX_TRACE_BLOCK();
  // Tested first so that the walk through all instances is spared when this trace level is off.
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("Instances and Values for Ping class");
  printResultInstances();
}

void PingXMLConfigParser::startElement(const char* name, const StringHashtable& attributes) {
  GNX_TRACE_BLOCK();
  if (std::strcmp(name, "ping") != 0) return;
  auto app = static_cast<const char*>(attributes.get("app"));
  auto group = static_cast<const char*>(attributes.get("ag"));
  // The constructor does the whole start-up, so the parser goes on only after the lists have been
  // read, their names resolved and the workers started.
  adoptGlobalQueryClass(std::make_unique<PingQueryClass>(app, group));
}

// Registered under "ping" when the program starts.
PingXMLConfigParser ping_parser;

}  // namespace gnxhost
