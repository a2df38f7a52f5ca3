// The query class of a performance counter group: the rows are the instances of one
// performance object on this or a remote host, one PDH query holding every counter of
// the group. Made by the "perfmon" element of the agent definition and by the
// availability source (the object-and-dictionary constructor).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_results/results_manager.h"
#include "pdh/pdh.h"

namespace gnxhost {

class IndexDictionary;
class QueryClassMetric;
class WinAuthentication;

// Error codes of the performance-object status table.
constexpr int32_t kPerfObjectActive = 0;
constexpr int32_t kPerfObjectNotFound = 2;
constexpr int32_t kPerfCounterNotFound = 3;
constexpr int32_t kPerfNoInstancesReturned = 10;
constexpr int32_t kPerfAuthenticationFailed = 31;
constexpr int32_t kPerfSubnodeNotFound = 34;

// Every attribute of an element, copied.
using ElementAttributes = std::map<std::string, std::string>;

class QueryClass : public ResultsManager {
 public:
  // The perfmon element's group.
  QueryClass(const char* application, const char* group, const char* object_name,
             const char* instance, bool show_instance, IndexDictionary* dictionary);
  // A subnode's copy, with the subnode's WIN_ settings.
  QueryClass(const QueryClass& source, const char* subnode_key);
  // The availability source's process query: instance "*", counters added at once.
  QueryClass(const char* object_name, IndexDictionary* dictionary);
  ~QueryClass() override;

  // ---- building ----
  // Offers a counter attribute (owned from here on); its counter is added by start.
  void addQuery(QueryClassMetric* metric);
  // The availability source's counters: made and added at once.
  void addQuery(const char* counter_name, bool key);
  // A computed attribute (op or formula).
  void addComputedMetric(Metric* metric);
  void setElementAttributes(const ElementAttributes& attributes) {
    element_attributes_ = attributes;
  }
  void addMetricElementAttributes(const ElementAttributes& attributes) {
    metric_element_attributes_.push_back(attributes);
  }
  void setDictionaryValues(IndexDictionary* dictionary, const char* object_name);
  bool getTranslatedPDHClassName(int32_t index);
  // One PdhCollectQueryData: the first raw sample.
  void initCollectData();
  int32_t getOldIndex(const char* name);

  // ---- the query-class interface ----
  void start() override;
  void printResults() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return object_name_.c_str(); }
  int32_t getPerfObjectStatus() override { return object_status_; }
  int32_t getPerfErrorCode() override;

  // ---- state, for the availability source and tests ----
  bool isPermanentlyFailed() const { return perm_failed_; }
  int32_t getNumCounters() const { return num_counters_; }
  int32_t getNumSuccessful() const { return num_successful_; }
  const std::u16string* getTranslatedObjectName() const {
    return translated_object_ ? &*translated_object_ : nullptr;
  }
  const std::u16string& getInstance() const { return instance_; }
  const std::u16string* getRemoteHost() const { return remote_host_ ? &*remote_host_ : nullptr; }

 private:
  void xmlConstructorHelper(const char* object_name, const char* instance, bool show_instance,
                            IndexDictionary* dictionary);
  void readSettings();
  // Adds the attribute's counter to the query; true when PDH took it.
  bool addCounter(QueryClassMetric* metric, bool from_start);
  void failPermanently();
  // The first remote collection: logon, dictionary, counters; false when it must stop.
  bool startRemote();
  std::string hostText() const;
  void tracePermFailed(const char* metric_name);

  PDH_HQUERY query_ = nullptr;
  std::optional<std::u16string> translated_object_;
  std::string object_name_;
  std::u16string instance_;
  int32_t num_counters_ = 0;
  int32_t num_successful_ = 0;
  bool perm_failed_ = false;
  IndexDictionary* dictionary_ = nullptr;
  int32_t object_status_ = 0;
  int32_t error_code_ = kPerfObjectActive;
  std::vector<std::string> previous_instance_names_;
  QueryClassMetric* key_metric_ = nullptr;
  std::unique_ptr<std::vector<QueryClassMetric*>> pending_;
  ElementAttributes element_attributes_;
  std::vector<ElementAttributes> metric_element_attributes_;
  std::optional<std::u16string> remote_host_;
  std::optional<std::u16string> user_;
  std::optional<std::u16string> password_;
  bool asterisk_valid_ = false;
  // The availability source's query stops when the host cannot translate its object.
  bool stop_when_untranslated_ = false;
};

}  // namespace gnxhost
