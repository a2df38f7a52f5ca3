/*
 * Joins three views of the host by pid to report what runs and how much it uses: counter rows
 * sampled through the process query, the process table and the list of services.
 * internalCollectData drives a cycle in a fixed order: counters, process table, process rules,
 * service rules, children, functionality tests. Matching rules leave parent pids in
 * child_components_, and the child pass then looks up the creators named in the counter rows
 * there. The sample map points into the query's result set, so it serves one cycle.
 */
#include "gnxhost_win_availability/win_availability_list.h"

#include <array>
#include <cstring>
#include <vector>

#include "gnxhost_perfmon/perfmon_globals.h"
#include "gnxhost_perfmon/query_class.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/fixed_field.h"
#include "qsvc/service_control.h"
#include "qsvc/service_dispatcher.h"

namespace gnxhost {
namespace {

// The process query's counters, in row order; "ID Process" names the rows.
constexpr std::array<const char*, WinAvailabilityList::kCounterCount> kCounters = {
    "ID Process",        "Virtual Bytes", "Page Faults/sec",  "Working Set",        "Thread Count",
    "% Privileged Time", "% User Time",   "% Processor Time", "Creating Process ID"};

constexpr const char* kNotApplicable = "N/A";

// The figures of one process row: byte counts at full width (the row shows megabytes),
// the others cut to the column's 32 bits.
struct Figures {
  int64_t virtual_bytes = 0;
  int32_t page_faults = 0;
  int64_t working_set_bytes = 0;
  int32_t threads = 0;
  int32_t privileged = 0;
  int32_t user = 0;
  int32_t processor = 0;
};

int64_t Value64(const ResultMetric& value) {
  return value.isNumber() ? value.getMetricValue() : value.getMetricValue64();
}

// The value of a counter in a sample row, or false when the row lacks it.
bool CounterValue(const ResultInstance& row, const char* counter, int64_t* value) {
  const ResultMetric* metric = row.getResultMetric(counter);
  if (metric == nullptr) return false;
  *value = Value64(*metric);
  return true;
}

// The figures of a complete sample row; false for a missing or incomplete one.
bool FiguresOf(const ResultInstance* row, Figures* figures) {
  // A row with fewer metrics than expected is refused whole, because the values below are read by
  // position and a gap would shift the later ones.
  if (row == nullptr || row->getActualMetricCount() != row->getExpectedMetricCount()) return false;
  std::vector<int64_t> values;
  for (ListCursor c = row->getMetricCursor(); c.hasMoreElements(); c.setToNext())
    values.push_back(Value64(*static_cast<ResultMetric*>(c.getCurrentElement())));
  if (values.size() < WinAvailabilityList::kCounterCount) return false;
  figures->virtual_bytes = values[WinAvailabilityList::kVirtualBytes];
  figures->page_faults = static_cast<int32_t>(values[WinAvailabilityList::kPageFaultsPerSec]);
  figures->working_set_bytes = values[WinAvailabilityList::kWorkingSet];
  figures->threads = static_cast<int32_t>(values[WinAvailabilityList::kThreadCount]);
  figures->privileged = static_cast<int32_t>(values[WinAvailabilityList::kPrivilegedTime]);
  figures->user = static_cast<int32_t>(values[WinAvailabilityList::kUserTime]);
  figures->processor = static_cast<int32_t>(values[WinAvailabilityList::kProcessorTime]);
  return true;
}

// Null means that the pid has no row in this cycle's sample, as with a process that started after
// it; FiguresOf accepts that null.
const ResultInstance* SampleOf(const std::unordered_map<int64_t, const ResultInstance*>& samples,
                               int64_t pid) {
  auto found = samples.find(pid);
  return found != samples.end() ? found->second : nullptr;
}

std::unique_ptr<AvailabilityList> MakeWinAvailabilityList(const char* application) {
  return std::make_unique<WinAvailabilityList>(application, &localIndexDictionary());
}

}  // namespace

WinAvailabilityList::WinAvailabilityList(const char* application, IndexDictionary* dictionary)
    : AvailabilityList(application),
      process_query_(std::make_unique<QueryClass>("Process", dictionary)) {
  GNX_TRACE_FUNCTION();
  // The order of kCounters must stay that of CounterPosition, since FiguresOf picks values by
  // position. The flag is true for the first counter alone, the one that names the rows.
  for (size_t i = 0; i < kCounters.size(); ++i) process_query_->addQuery(kCounters[i], i == 0);
  process_query_->initCollectData();
}

// Defined here, where QueryClass is complete: the header only declares it, and unique_ptr needs
// the full type to delete it.
WinAvailabilityList::~WinAvailabilityList() = default;

void WinAvailabilityList::install() { setAvailabilityListFactory(&MakeWinAvailabilityList); }

void WinAvailabilityList::takeProcessTable() {
  processes_.allocateProcessTable();
  processes_.GetProcessList();
}

void WinAvailabilityList::internalCollectData(void* context) {
  GNX_TRACE_FUNCTION();
  GNX_TRACE(trace::kState, "Availability List is gathering PROCESS DATA.");
  SampleTable samples;
  const bool has_processes = !processRules().empty();
  const bool has_services = !serviceRules().empty();
  bool table_taken = false;
  if (has_processes || has_services) {
    process_query_->clearResultSet();
    // Sampled before the process table is read. A process that starts in between is in the table
    // without a row, which generateResult reports as kSampleIncomplete rather than as down.
    process_query_->collectData(context);
    for (ListCursor c = process_query_->getResultInstanceCursor(); c.hasMoreElements();
         c.setToNext()) {
      const auto* row = static_cast<const ResultInstance*>(c.getCurrentElement());
      int64_t pid = 0;
      // Identifier 0 is the summary row of all processes. Unlike on hosts where 4 is the
      // system's own pseudo process, every other identifier here is a real process.
      if (CounterValue(*row, kCounters[kIdProcess], &pid) && pid != 0) samples[pid] = row;
    }
    // Service and child lookups go by pid through GetProcessInfo, also in a cycle that has service
    // rules alone and skips this step.
    if (has_processes) {
      takeProcessTable();
      table_taken = true;
    }
  }
  if (has_processes) checkProcessAvail(samples);
  GNX_TRACE(trace::kState,
            "Availability List is finished gathering PROCESS DATA.  About to Gather Service Data");
  if (has_services) {
    checkServiceAvail(samples);
    // A rule still unmarked after the whole service list gets a row with kUnknown, which sets it
    // apart from a service that is listed but not running (kNotFound).
    for (const auto& rule : serviceRules())
      if (!rule->getWasMatchFound())
        addServiceRow(rule->getApplicationComponent(), rule->getServiceName(), kUnknown);
    // The marks live in the rules, which outlast the cycle; left set, they would hide a service
    // that is gone by the next collection.
    for (const auto& rule : serviceRules()) rule->setWasMatchFound(false);
  }
  checkChildProcessAvail(samples);
  GNX_TRACE(trace::kState,
            "Availability List is finished gathering Service Data.  Moving on to App ping data.");
  if (table_taken) processes_.freeProcessTable();
  // Pids can be reused, so a parent kept over could give its component to the children of an
  // unrelated process.
  child_components_.clear();
  collectAppPingData();
}

// A pid holds one component: when several rules add the same parent, the last call wins, and
// process rules run before service rules.
void WinAvailabilityList::addParent(uint32_t pid, const char* child_component,
                                    const char* component) {
  GNX_TRACE_BLOCK();
  std::string text = child_component != nullptr ? std::string(child_component)
                                                : "Subprocess of " + std::string(component);
  GNX_TRACE(trace::kDetail, "Adding parent pid %u with child application component %s", pid,
            text.c_str());
  child_components_[pid] = std::move(text);
}

void WinAvailabilityList::checkProcessAvail(const SampleTable& samples) {
  GNX_TRACE_FUNCTION();
  // Rules are tried independently: one process can give a row under several rules, and one rule
  // gives a row for every process it matches.
  for (const auto& rule : processRules()) {
    bool matched = false;
    for (int32_t i = 0; i <= processes_.lastIndex(); ++i) {
      const ProcessInfo& record = processes_.record(i);
      if (!rule->isEqual(record.base_name, record.full_name, record.command_line)) continue;
      matched = true;
      if (rule->getIncludeChildProcesses()) {
        GNX_TRACE(trace::kDetail, "Adding pid %u as a parent pid.", record.pid);
        addParent(record.pid, rule->getChildApplicationCompName(), rule->getApplicationComponent());
      } else {
        GNX_TRACE(trace::kDetail, "Not requested to add pid %u as a parent pid.", record.pid);
      }
      generateResult(samples, record, rule->getApplicationComponent(), rule->getProcessName());
    }
    if (!matched) {
      GNX_TRACE(trace::kDetail,
                "Process %s of application component %s is down (NO match was found)",
                rule->getProcessName(), rule->getApplicationComponent());
      addProcessRow(rule->getApplicationComponent(), rule->getProcessName(), kNotApplicable,
                    kNotApplicable, kNotFound, 0, 0, 0, 0, 0, 0, 0, 0);
    }
  }
}

// Serves both matched processes and their children. A record already means that the process is up;
// the sample decides whether figures can go with it.
void WinAvailabilityList::generateResult(const SampleTable& samples, const ProcessInfo& record,
                                         const char* component, const char* name) {
  GNX_TRACE_BLOCK();
  Figures figures;
  int32_t status = kRunning;
  if (FiguresOf(SampleOf(samples, record.pid), &figures)) {
    GNX_TRACE(trace::kDetail, "Process %s is up", record.command_line);
  } else {
    GNX_TRACE(trace::kDetail,
              "Process %s is up, but it was missing metrics.  Putting it in "
              "PROCESS_DATA_NOT_AVAILABLE state",
              record.command_line);
    figures = Figures{};
    status = kSampleIncomplete;
  }
  addProcessRow(component, name, record.full_name, record.command_line, status,
                figures.virtual_bytes, figures.page_faults, figures.working_set_bytes,
                figures.threads, figures.privileged, figures.user, figures.processor,
                static_cast<int32_t>(record.pid));
}

void WinAvailabilityList::checkServiceAvail(const SampleTable& samples) {
  GNX_TRACE_FUNCTION();
  for (const qsvc::ServiceEntry& service : qsvc::ListServices()) {
    // The rules compare in this buffer, and a part rule leaves it in lower case.
    char name[1024];
    // Copied afresh for each service, so a change the rules make to one name does not reach the
    // next. Under a part rule "sqlw", ZqSQLWriter is reported as zqsqlwriter.
    qfn::CopyToField(name, service.name, qfn::Pad::kNul);
    Figures figures;
    ProcessInfo process;
    const char* full_name = kNotApplicable;
    const char* command_line = kNotApplicable;
    if (service.pid != 0) {
      if (processes_.GetProcessInfo(service.pid, process) == 0) {
        full_name = process.full_name;
        command_line = process.command_line;
      }
      // A missing sample leaves the figures at zero and does not change the status, which for a
      // service follows from its state alone.
      FiguresOf(SampleOf(samples, service.pid), &figures);
    }
    // The first rule that matches takes the service and ends the loop, so rule order matters: a
    // later rule for the same service stays unmarked and, unless another service matches it, is
    // reported as kUnknown.
    for (const auto& rule : serviceRules()) {
      if (!rule->isEqual(name)) continue;
      rule->setWasMatchFound(true);
      int32_t status = kNotFound;
      if (service.state == qsvc::kRunning) {
        GNX_TRACE(trace::kDetail, "Service %s is running", name);
        if (rule->getIncludeChildProcesses() && service.pid != 0)
          addParent(service.pid, rule->getChildApplicationCompName(),
                    rule->getApplicationComponent());
        status = kRunning;
      } else {
        GNX_TRACE(trace::kDetail, "Service %s is down", name);
      }
      addResult(rule->getApplicationComponent(), name,
                rule->getFullnameIsDisplayname() ? service.display_name.c_str() : full_name,
                command_line, status, figures.virtual_bytes, figures.page_faults,
                figures.working_set_bytes, figures.threads, figures.privileged, figures.user,
                figures.processor, static_cast<int32_t>(service.pid), kServiceRow, 1,
                kNotApplicable);
      break;
    }
  }
}

void WinAvailabilityList::checkChildProcessAvail(const SampleTable& samples) {
  GNX_TRACE_FUNCTION();
  // Also covers a cycle without rules, in which the query was not collected again.
  if (child_components_.empty()) return;
  for (ListCursor c = process_query_->getResultInstanceCursor(); c.hasMoreElements();
       c.setToNext()) {
    const auto* row = static_cast<const ResultInstance*>(c.getCurrentElement());
    int64_t creator = 0, pid = 0;
    if (!CounterValue(*row, kCounters[kCreatingProcessId], &creator) ||
        !CounterValue(*row, kCounters[kIdProcess], &pid))
      continue;
    // The map is filled from unsigned 32-bit pids. A value read as negative, such as -2, becomes
    // 4294967294 here and so can meet its key.
    creator = static_cast<uint32_t>(creator);
    pid = static_cast<uint32_t>(pid);
    auto parent = child_components_.find(creator);
    // A child that is itself a parent already has a row from its own rule. Children found here are
    // not added as parents, so grandchildren are not followed.
    if (parent == child_components_.end() || child_components_.count(pid) != 0) continue;
    GNX_TRACE(trace::kDetail, "Found child %lld to parent %lld,", static_cast<long long>(pid),
              static_cast<long long>(creator));
    ProcessInfo record;
    // The counter row can outlive its process; when the lookup fails, the child gets no row
    // instead of a down row.
    if (processes_.GetProcessInfo(static_cast<uint32_t>(pid), record) != 0) {
      GNX_TRACE(trace::kError, "Can't get process info for pid %lld", static_cast<long long>(pid));
      continue;
    }
    record.pid = static_cast<uint32_t>(pid);
    record.parent_pid = static_cast<uint32_t>(creator);
    generateResult(samples, record, parent->second.c_str(), record.base_name);
  }
}

}  // namespace gnxhost
