// The availability source: one attribute group, "Availability", with one row per
// outcome of its process rules, service rules and functionality tests. This class keeps
// the rules, declares the group's attributes and builds the rows; the platform's
// subclass collects (internalCollectData) and calls the row builders.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "gnxhost_availability/application_ping_list_element.h"
#include "gnxhost_availability/process_list_element.h"
#include "gnxhost_availability/service_list_element.h"
#include "gnxhost_results/results_manager.h"

namespace gnxhost {

class AvailabilityList : public ResultsManager {
 public:
  static constexpr int32_t kObjectType = 21;
  static constexpr int32_t kAttributeCount = 16;
  // Values of the Type column.
  enum RowType : int32_t { kProcessRow = 0, kServiceRow = 1, kFunctionalityTestRow = 2 };
  // Values of the Status column.
  enum Status : int32_t {
    kNotFound = 0,          // no process matched; the service is not running
    kRunning = 1,           // a matching process with a full sample; the service runs
    kUnknown = 3,           // no service matched; a test with no defined outcome
    kTestAvailable = 4,     // the test's code maps to status 0
    kTestNotAvailable = 5,  // the test's code maps to another status
    kSampleIncomplete = 6,  // a matching process whose performance sample is missing
  };

  explicit AvailabilityList(const char* application);
  ~AvailabilityList() override;

  void printResults() override;
  const char* getPerfObjectName() override { return "Availability"; }
  int32_t getPerfObjectStatus() override { return 0; }
  int32_t getPerfErrorCode() override { return 0; }

  // ---- rules, in definition order ----
  // child_component null: "Subprocess of " followed by the component.
  void addProcess(const char* component, const char* process_name, const char* full_name,
                  bool match_full_name, const char* argument, bool match_argument,
                  bool match_full_argument, const char* value, bool match_argument_with_value,
                  bool include_children, const char* child_component);
  void addService(const char* component, const char* service_name, bool match_full_name,
                  const char* full_name, bool include_children, const char* child_component,
                  bool full_name_is_display_name);
  void addFunctionalityTest(std::unique_ptr<ApplicationPingListElement> test);
  const std::vector<std::unique_ptr<ProcessListElement>>& processRules() const {
    return processes_;
  }
  const std::vector<std::unique_ptr<ServiceListElement>>& serviceRules() const { return services_; }
  const std::vector<std::unique_ptr<ApplicationPingListElement>>& functionalityTests() const {
    return tests_;
  }

  // ---- rows of the new result set ----
  // Byte counts are taken at full width and shown in whole megabytes. A null text other
  // than the component shows as "NULL".
  void addResult(const char* component, const char* name, const char* full_name,
                 const char* command_line, int32_t status, int64_t virtual_bytes,
                 int32_t page_faults, int64_t working_set_bytes, int32_t threads,
                 int32_t privileged_percent, int32_t user_percent, int32_t processor_percent,
                 int32_t pid, int32_t type, int32_t test_status, const char* test_message);
  void addProcessRow(const char* component, const char* name, const char* full_name,
                     const char* command_line, int32_t status, int64_t virtual_bytes,
                     int32_t page_faults, int64_t working_set_bytes, int32_t threads,
                     int32_t privileged_percent, int32_t user_percent, int32_t processor_percent,
                     int32_t pid);
  void addServiceRow(const char* component, const char* service_name, int32_t status);
  void addFunctionalityTestRow(const char* component, const char* script, int32_t status,
                               int32_t mapped_code, const char* message);
  // Runs every functionality test once and adds its row; the end of each collection.
  void collectAppPingData();

 private:
  std::vector<std::unique_ptr<ProcessListElement>> processes_;
  std::vector<std::unique_ptr<ServiceListElement>> services_;
  std::vector<std::unique_ptr<ApplicationPingListElement>> tests_;
};

// Makes the platform's availability source for the application; set by the collection
// that implements internalCollectData.
using AvailabilityListFactory = std::unique_ptr<AvailabilityList> (*)(const char* application);
void setAvailabilityListFactory(AvailabilityListFactory factory);

// The program's availability source: made through the factory by the first process,
// service or test element and put on the global query-class list; null before that, or
// when no collection is built into the program.
AvailabilityList* availabilityList();
AvailabilityList* createAvailabilityList(const char* application);

}  // namespace gnxhost
