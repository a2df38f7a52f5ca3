// The root of every query class (data source): one attribute group's identity, its
// attribute definitions, cache time to live and refresh interval, collection timings and
// statistics, and the writers that put typed values into the framework's fixed rows.
// Also the list of query classes and the table of performance-object error codes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/clock.h"
#include "gnxhost_runtime/list_element.h"
#include "gnxhost_runtime/string_hashtable.h"
#include "qfn/bytes.h"

class vexo;

namespace gnxhost {

class Metric;
class UTF8String;

// Request information handed to a query class (each kind derives its own).
class RequestInfo {
 public:
  virtual ~RequestInfo() = default;
};

struct CollectionStatistics {
  DpTime last_start;
  DpTime last_end;
  double last_duration = 0.0;
  int32_t collections = 0;
  double average_duration = -1.0;
  int32_t cache_hits = 0;
  int32_t cache_misses = 0;
  int32_t intervals_skipped = 0;
};

class ZJClientClass : public ListElement {
 public:
  ZJClientClass(const char* application, const char* group, int32_t object_type);
  // A subnode copy; with share_metrics the copy uses the source's metric list.
  ZJClientClass(const ZJClientClass& source, const char* subnode_key, bool share_metrics = true);
  ~ZJClientClass() override;

  // ---- the query-class interface (continued by ResultsManager) ----
  virtual const char* getSubnodeKey() const { return subnode_key_ ? subnode_key_->c_str() : nullptr; }
  virtual void collectDataIfNeeded(void* context) = 0;
  virtual void collectData(void* context) = 0;
  virtual void clearResultSet() = 0;
  virtual void printResults() = 0;
  virtual void start() {}
  // Ends what reaches the class from a thread of its own (a listener), before any class of
  // the list is deleted: such a thread may look up every class of the list. Nothing by
  // default.
  virtual void stopReceiving() {}
  // Takes the request information over; the base keeps none.
  virtual void setRequestInfo(const char* name, std::unique_ptr<RequestInfo> info) {}
  virtual void removeRequestInfo(const char* name) {}
  virtual ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) = 0;
  // Takes the attribute definition over (the implementation classifies it and appends it
  // through appendMetric).
  virtual void addMetric(Metric* metric) = 0;
  // The collection a pool thread runs for a group whose rows come as events; nothing by
  // default.
  virtual void internalCollectData(void* context) {}
  virtual bool sendDataToNovem(vexo* request, const char* managed_system) = 0;
  virtual bool isExpired();
  virtual void setZombie(bool flag) { zombie_ = flag; }
  virtual void* getQueryReferences() = 0;

  // ---- accessors ----
  const char* getApplicationName() const { return application_->c_str(); }
  const char* getAttributeGroup() const { return group_->c_str(); }
  int32_t getObjectType() const { return object_type_; }
  int32_t getMetricCount() const { return metrics_->count; }
  ListCursor getMetricCursor() const { return ListCursor(metrics_->head); }
  bool doesMetricListContainRatesOrDeltas() const { return rates_or_deltas_; }
  bool isPureEventBased() const { return pure_event_; }
  void setPureEventBased(bool flag);
  bool getUseThreadPool() const { return use_thread_pool_; }
  void setUseThreadPool(bool flag) { use_thread_pool_ = flag; }
  int32_t getRefreshInterval() const { return refresh_interval_; }
  void setRefreshInterval(int32_t seconds) { refresh_interval_ = seconds; }
  int32_t getCacheTimeToLive() const { return cache_ttl_; }
  AttributeGroupMeta* getAttributeGroupMeta() const { return meta_; }
  void setAttributeGroupMeta(AttributeGroupMeta* meta) { meta_ = meta; }
  bool isZombie() const { return zombie_; }

  bool isOnThreadPoolQueue();
  void setOnThreadPoolQueue(bool flag);
  // Sets the queued mark; false when it was set already (someone else owns it).
  bool markOnThreadPoolQueue();
  // A sample's hold on the class from the moment it finds the class (under the subnode
  // manager's lock) to its last use; the collector of subnode copies frees no class that
  // is queued or held.
  void holdForSample();
  void releaseSampleHold();
  bool isInUse();
  void incrementIntervalsSkipped();
  void incrementCacheHits();
  void incrementCacheMisses();
  CollectionStatistics getCollectionStatistics();
  void updateStartTime();
  void updateLastTime();
  // Sets the end of the last collection (what isExpired compares) without counting one.
  void setLastCollectionTime(DpTime time);

  // The clock of timings, rates and time stamps (the system clock unless a test sets one;
  // kept, not owned).
  void setClock(const Clock* clock) { clock_ = clock; }
  const Clock& clock() const { return *clock_; }

  // ---- framework ----
  // Hands the row to the request's AddData.
  static int addDataToRequest(vexo* request, char* row, int32_t length);
  // The metadata of the table the request belongs to, or null.
  static AttributeGroupMeta* getRequestMetadata(vexo* request);
  // The end of the last collection as a 16-character time stamp (buffer of 17 bytes).
  void getTimeStamp(char* buffer);

  // ---- row writers: write at row + attribute.offset; an offset of -1 writes nothing ----
  static void putString(char* row, const AttributeDescription& attribute, const UTF8String& value);
  static void putString(char* row, const AttributeDescription& attribute, const char* text, bool convert);
  // Inline: a sample of many rows writes its numbers through here.
  static void putInt(char* row, const AttributeDescription& attribute, int32_t value) {
    if (attribute.offset == -1) return;
    if (!(attribute.type == 0 || (attribute.type >= 3 && attribute.type <= 6)))
      traceNotInt32(attribute);
    writeNumber(row, attribute, value);
  }
  static void putInt64(char* row, const AttributeDescription& attribute, int64_t value);
  static int32_t getIntFromLong(const AttributeDescription& attribute, int64_t value);

  // ---- performance-object error-code enumerations ----
  static bool isAgentPerfObjEnum(const char* name);

 protected:
  // The value in the column's length (2, 4 or 8 bytes; any other writes nothing), little-endian.
  static void writeNumber(char* row, const AttributeDescription& attribute, int64_t value) {
    auto* column = reinterpret_cast<uint8_t*>(row + attribute.offset);
    if (attribute.length == 2)
      qfn::StoreLE16(column, static_cast<uint16_t>(value));
    else if (attribute.length == 8)
      qfn::StoreLE64(column, static_cast<uint64_t>(value));
    else if (attribute.length == 4)
      qfn::StoreLE32(column, static_cast<uint32_t>(value));
  }
  static void traceNotInt32(const AttributeDescription& attribute);

  void setRatesOrDeltas() { rates_or_deltas_ = true; }
  // Appends an attribute definition (a Metric) to the list this class and its copies
  // share; the list owns it.
  void appendMetric(ListElement* metric);

 private:
  struct MetricList {
    ListElement* head = nullptr;
    ListElement* tail = nullptr;
    int32_t count = 0;
    ~MetricList();
  };
  void readSettings();

  std::shared_ptr<const std::string> application_;
  std::shared_ptr<const std::string> group_;
  int32_t object_type_;
  std::mutex mutex_;
  bool use_thread_pool_ = true;
  int32_t cache_ttl_ = 30;
  CollectionStatistics statistics_;
  bool zombie_ = false;
  // Set by the host's start-up while the trap receiver may already read it.
  std::atomic<AttributeGroupMeta*> meta_{nullptr};
  std::optional<std::string> subnode_key_;
  std::shared_ptr<MetricList> metrics_;
  bool rates_or_deltas_ = false;
  bool pure_event_ = false;
  int32_t refresh_interval_ = 0;
  bool queued_ = false;
  int32_t sample_holds_ = 0;
  const Clock* clock_ = &Clock::system();
};

// Adds an error-code enumeration (the perf_object_enum_list element).
void addPerfObjEnum(const char* enumeration, const char* error_code);
// Forgets every enumeration.
void clearPerfObjEnums();

class ZJClientClassList {
 public:
  ZJClientClassList() = default;
  ~ZJClientClassList();
  ZJClientClassList(const ZJClientClassList&) = delete;
  ZJClientClassList& operator=(const ZJClientClassList&) = delete;

  void addClientClass(ZJClientClass* query_class);
  void removeClientClass(ZJClientClass* query_class);
  ZJClientClass* getClientClass(const char* group) const;
  ListCursor getClientClassCursor() const { return ListCursor(head_); }
  // The classes in list order, copied under the list's lock: for a thread that walks the
  // list while the definition may still be adding to it (the trap receiver).
  std::vector<ZJClientClass*> snapshot() const;

 private:
  mutable std::mutex lock_;  // held while the links and the index change
  ZJClientClass* head_ = nullptr;
  ZJClientClass* tail_ = nullptr;
  StringHashtable index_;
};

// The process-wide list of query classes built from the agent definition.
ZJClientClassList& globalQueryClassList();
// Adds the query class to the global list; the process keeps it until
// deleteGlobalQueryClasses.
void adoptGlobalQueryClass(std::unique_ptr<ZJClientClass> query_class);
// Stops every adopted query class's receiving, then removes each from the global list and
// deletes it.
void deleteGlobalQueryClasses();

}  // namespace gnxhost
