/*
 * Keeps the availability rules, declares the columns and turns collected values into rows. The
 * kAttributes table ties these together: the constructor makes one metric per entry, and addResult
 * fills a row by walking the metrics and the table in step. The three row builders fill in the
 * columns that do not apply to their row type and pass everything to addResult.
 * createAvailabilityList makes the single source through the factory and records it in a slot,
 * which the destructor empties again.
 */
#include "gnxhost_availability/availability_list.h"

#include <string>

#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"

namespace gnxhost {
namespace {

// One column of the group. Its position in kAttributes is also its index in the texts and numbers
// arrays of addResult, so a column that is added or moved must change in all three places, and
// kAttributeCount with them.
struct Attribute {
  const char* name;
  int32_t raw_type;  // STRING_DATA or NUMERIC_DATA
  int32_t size;
};

// The group's attributes, in row order; the first is the key.
constexpr Attribute kAttributes[AvailabilityList::kAttributeCount] = {
    {"Application_Component", STRING_DATA, 52},
    {"Name", STRING_DATA, 100},
    {"Status", NUMERIC_DATA, 4},
    {"Full_Name", STRING_DATA, 1000},
    {"Type", NUMERIC_DATA, 4},
    {"Virtual_Size", NUMERIC_DATA, 4},
    {"Page_Faults_per_Sec", NUMERIC_DATA, 4},
    {"Working_Set_Size", NUMERIC_DATA, 4},
    {"Thread_Count", NUMERIC_DATA, 4},
    {"PID", NUMERIC_DATA, 4},
    {"Percent_Privileged_Time", NUMERIC_DATA, 4},
    {"Percent_User_Mode_Time", NUMERIC_DATA, 4},
    {"Percent_Processor_Time", NUMERIC_DATA, 4},
    {"Command_Line", STRING_DATA, 1500},
    {"Functionality_Test_Status", NUMERIC_DATA, 4},
    {"Functionality_Test_Message", STRING_DATA, 500},
};

// Marks a text column that has no meaning for the row's type, as distinct from "NULL", which
// addResult shows for a missing text.
constexpr const char* kNotApplicable = "N/A";
constexpr int64_t kBytesPerMegabyte = 1048576;

const char* Flag(bool value) { return value ? "TRUE" : "FALSE"; }
const char* Shown(const char* text) { return text != nullptr ? text : "(null)"; }

// A count of megabytes fits the 32-bit column for any byte count below 2 PB; beyond
// that it is held at the column's largest value.
int32_t Megabytes(int64_t bytes) {
  // Division drops the fraction: 1572864 bytes give 1 and 1048575 give 0. The limits are checked
  // at 64 bits, before the cast could lose high bits: 3 PB is 3221225472 megabytes and becomes
  // 2147483647.
  const int64_t megabytes = bytes / kBytesPerMegabyte;
  if (megabytes > INT32_MAX) return INT32_MAX;
  if (megabytes < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(megabytes);
}

// Returns a reference so that the setter can assign through it. As a local static it can be used
// from another file's static initializer, whatever the order of initialization.
AvailabilityListFactory& Factory() {
  static AvailabilityListFactory factory = nullptr;
  return factory;
}

// The process-wide slot of the source (the global query-class list owns it).
AvailabilityList*& Slot() {
  static AvailabilityList* slot = nullptr;
  return slot;
}

}  // namespace

AvailabilityList::AvailabilityList(const char* application)
    : ResultsManager(application, "Availability", kObjectType) {
  for (const Attribute& attribute : kAttributes) {
    auto* metric = new Metric();
    metric->setPortavaName(attribute.name);
    metric->setMetricName(attribute.name);
    metric->setRawMetricType(attribute.raw_type);
    metric->setSize(attribute.size);
    // Compares addresses, which works because the loop variable is a reference into the table; a
    // copy would never equal the first entry and no column would be the key.
    metric->setIsKey(&attribute == &kAttributes[0]);
    addMetric(metric);
  }
}

AvailabilityList::~AvailabilityList() {
  // Only the recorded source empties the slot, so destroying another instance leaves it in place.
  // Afterwards availabilityList returns null instead of a dangling pointer, and a new source can
  // be made.
  if (Slot() == this) Slot() = nullptr;
  clearResultSet();
}

void AvailabilityList::printResults() {
  GNX_TRACE_BLOCK();
  // With state tracing off, the walk over the rows is skipped altogether.
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("Instances and Values for Availability class");
  printResultInstances();
}

void AvailabilityList::addProcess(const char* component, const char* process_name,
                                  const char* full_name, bool match_full_name, const char* argument,
                                  bool match_argument, bool match_full_argument, const char* value,
                                  bool match_argument_with_value, bool include_children,
                                  const char* child_component) {
  GNX_TRACE_BLOCK();
  // The rule receives this text in place of a null one. Component "Web" without a child name gives
  // "Subprocess of Web"; a null component gives the prefix alone.
  const std::string child =
      child_component != nullptr
          ? std::string(child_component)
          : "Subprocess of " + std::string(component != nullptr ? component : "");
  GNX_TRACE(trace::kState, "Adding Process Filter:");
  GNX_TRACE(trace::kState, "applicationComponent=%s", Shown(component));
  GNX_TRACE(trace::kState, "basename=%s", Shown(process_name));
  GNX_TRACE(trace::kState, "fullName=%s", Shown(full_name));
  GNX_TRACE(trace::kState, "arg=%s", Shown(argument));
  GNX_TRACE(trace::kState, "useFullName=%s", Flag(match_full_name));
  GNX_TRACE(trace::kState, "useArg=%s", Flag(match_argument));
  GNX_TRACE(trace::kState, "useFullArg=%s", Flag(match_full_argument));
  GNX_TRACE(trace::kState, "value=%s", Shown(value));
  GNX_TRACE(trace::kState, "useArgWithValue=%s", Flag(match_argument_with_value));
  GNX_TRACE(trace::kState, "includeChildProcesses=%s", Flag(include_children));
  GNX_TRACE(trace::kState, "childAppCompName=%s", child.c_str());
  // The rule stores its texts as strings of its own, so the local child may go at the end of this
  // call.
  processes_.push_back(std::make_unique<ProcessListElement>(
      component, process_name, full_name, match_full_name, argument, match_argument,
      match_full_argument, value, match_argument_with_value, include_children, child.c_str()));
}

void AvailabilityList::addService(const char* component, const char* service_name,
                                  bool match_full_name, const char* full_name,
                                  bool include_children, const char* child_component,
                                  bool full_name_is_display_name) {
  GNX_TRACE_BLOCK();
  const std::string child =
      child_component != nullptr
          ? std::string(child_component)
          : "Subprocess of " + std::string(component != nullptr ? component : "");
  GNX_TRACE(trace::kState, "Adding Service Filter:");
  GNX_TRACE(trace::kState, "applicationComponent=%s", Shown(component));
  GNX_TRACE(trace::kState, "basename=%s", Shown(service_name));
  GNX_TRACE(trace::kState, "fullName=%s", Shown(full_name));
  GNX_TRACE(trace::kState, "useFullName=%s", Flag(match_full_name));
  GNX_TRACE(trace::kState, "includeChildProcesses=%s", Flag(include_children));
  GNX_TRACE(trace::kState, "childAppCompName=%s", child.c_str());
  GNX_TRACE(trace::kState, "fullnameIsDisplayname=%s", Flag(full_name_is_display_name));
  // The rule's constructor takes the full name before its flag, the reverse of this method's
  // parameters.
  services_.push_back(std::make_unique<ServiceListElement>(
      component, service_name, full_name, match_full_name, include_children, child.c_str(),
      full_name_is_display_name));
}

void AvailabilityList::addFunctionalityTest(std::unique_ptr<ApplicationPingListElement> test) {
  GNX_TRACE_BLOCK();
  if (!test) return;
  GNX_TRACE(trace::kState, "Adding App Ping Filter:");
  GNX_TRACE(trace::kState, "applicationComponent=%s", test->getApplicationComponent());
  GNX_TRACE(trace::kState, "ScriptName=%s", test->getScriptName());
  // The move comes after the traces, since test is null from here on. The object itself stays at
  // its address, so a pointer taken earlier remains usable as tests_ grows.
  tests_.push_back(std::move(test));
}

void AvailabilityList::addResult(const char* component, const char* name, const char* full_name,
                                 const char* command_line, int32_t status, int64_t virtual_bytes,
                                 int32_t page_faults, int64_t working_set_bytes, int32_t threads,
                                 int32_t privileged_percent, int32_t user_percent,
                                 int32_t processor_percent, int32_t pid, int32_t type,
                                 int32_t test_status, const char* test_message) {
  // Indexed by column, like numbers below. The null entries at numeric columns are not read,
  // because the loop chooses the array by the column's type.
  const char* texts[kAttributeCount] = {
      component, name,    nullptr, full_name, nullptr, nullptr,      nullptr, nullptr,
      nullptr,   nullptr, nullptr, nullptr,   nullptr, command_line, nullptr, test_message};
  // Zeros at columns 0, 1, 3, 13 and 15 only hold the places of text columns. The order is that of
  // the table, not of the parameters: pid sits at column 9, ahead of the percentages.
  const int32_t numbers[kAttributeCount] = {0,
                                            0,
                                            status,
                                            0,
                                            type,
                                            Megabytes(virtual_bytes),
                                            page_faults,
                                            Megabytes(working_set_bytes),
                                            threads,
                                            pid,
                                            privileged_percent,
                                            user_percent,
                                            processor_percent,
                                            0,
                                            test_status,
                                            0};
  auto row =
      std::make_unique<ResultInstance>(component != nullptr ? component : "", kAttributeCount);
  int32_t index = 0;
  // The cursor and index advance together, so metric order must equal table order. The index bound
  // keeps the loop inside the arrays even if the list holds more metrics.
  for (ListCursor c = getMetricCursor(); c.hasMoreElements() && index < kAttributeCount;
       c.setToNext(), ++index) {
    auto* metric = static_cast<Metric*>(c.getCurrentElement());
    if (kAttributes[index].raw_type == STRING_DATA) {
      const char* text = texts[index];
      // A null component becomes an empty key, while a null in another text column, such as the
      // message of a test, becomes "NULL".
      if (text == nullptr) text = index == 0 ? "" : "NULL";
      auto value = std::make_unique<UTF8String>();
      value->initFromUTF8String(text);
      row->addMetric(std::make_unique<ResultMetric>(metric, std::move(value)));
    } else {
      row->addMetric(std::make_unique<ResultMetric>(metric, numbers[index]));
    }
  }
  addResultInstance(std::move(row));
}

void AvailabilityList::addProcessRow(const char* component, const char* name, const char* full_name,
                                     const char* command_line, int32_t status,
                                     int64_t virtual_bytes, int32_t page_faults,
                                     int64_t working_set_bytes, int32_t threads,
                                     int32_t privileged_percent, int32_t user_percent,
                                     int32_t processor_percent, int32_t pid) {
  addResult(component, name, full_name, command_line, status, virtual_bytes, page_faults,
            working_set_bytes, threads, privileged_percent, user_percent, processor_percent, pid,
            kProcessRow, 1, kNotApplicable);
}

void AvailabilityList::addServiceRow(const char* component, const char* service_name,
                                     int32_t status) {
  // The eight zeros run from the virtual size to the process ID. The 1 after the type fills
  // Functionality_Test_Status, as it does for process rows.
  addResult(component, service_name, kNotApplicable, kNotApplicable, status, 0, 0, 0, 0, 0, 0, 0, 0,
            kServiceRow, 1, kNotApplicable);
}

void AvailabilityList::addFunctionalityTestRow(const char* component, const char* script,
                                               int32_t status, int32_t mapped_code,
                                               const char* message) {
  // Two different codes go into the row: a test whose exit code maps to 7 has 5 in Status and 7 in
  // Functionality_Test_Status.
  addResult(component, script, kNotApplicable, kNotApplicable, status, 0, 0, 0, 0, 0, 0, 0, 0,
            kFunctionalityTestRow, mapped_code, message);
}

void AvailabilityList::collectAppPingData() {
  GNX_TRACE_FUNCTION();
  for (const auto& test : tests_) {
    // Must come before the getters below, which return what this run left behind. Tests run one
    // after another, so their waits add up: three that time out at 30 seconds take about 90.
    const int32_t result = test->isApplicationAvailable();
    // The test's results and the Status column use different numbers: 0 becomes 5, 1 becomes 4 and
    // 2 becomes 3. Passed on unchanged, 0 would read as kNotFound and 1 as kRunning. The
    // unqualified kUnknown is this class's 3.
    const int32_t status = result == ApplicationPingListElement::kNotAvailable ? kTestNotAvailable
                           : result == ApplicationPingListElement::kAvailable  ? kTestAvailable
                                                                               : kUnknown;
    addFunctionalityTestRow(test->getApplicationComponent(), test->getScriptName(), status,
                            test->getLastReturnCode(), test->getLastMessage());
  }
  GNX_TRACE(trace::kState, "Availability List is finished gathering App ping data.");
}

// Takes effect only while the slot is empty; a source that already exists is kept.
void setAvailabilityListFactory(AvailabilityListFactory factory) { Factory() = factory; }

AvailabilityList* availabilityList() { return Slot(); }

AvailabilityList* createAvailabilityList(const char* application) {
  GNX_TRACE_BLOCK();
  // The first successful call decides the application name; later calls return the same source and
  // ignore their argument.
  if (Slot() != nullptr) return Slot();
  if (Factory() == nullptr) {
    GNX_TRACE(trace::kError,
              "No availability collection is built into this program: process, service and "
              "functionality-test rules are ignored");
    // The failure is not remembered, so a later call succeeds if a factory has been set by then.
    return nullptr;
  }
  std::unique_ptr<AvailabilityList> source = Factory()(application != nullptr ? application : "");
  if (!source) return nullptr;
  // Recorded before the move, which leaves source empty. The return reads the slot again, and the
  // source's destructor would have cleared that.
  Slot() = source.get();
  adoptGlobalQueryClass(std::move(source));
  return Slot();
}

}  // namespace gnxhost
