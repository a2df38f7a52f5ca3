/*
 * Runs a group of event-log queries and delivers what they find, either as table rows or as lines
 * appended to a file. internalCollectData lets each WinLogQueryClass read its log; these push
 * their events back through addWinLogResultInstance into found_, which is then delivered and
 * emptied. The group also supplies its queries with the remote host, the credentials and whether
 * the new event-log service is present. A subnode is a copy of the group with its own host and
 * credentials and its own copies of the queries.
 */
#include "gnxhost_eventlog/win_log_query_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "gnxhost_eventlog/win_log_query_class.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/attribute_group_meta.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/ovx_emitter.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/utilities.h"
#include "qevtlog/event_accounts.h"
#include "qfn/bss1.h"
#include "qfn/owner_only_file.h"
#include "qfn/utf8.h"

namespace gnxhost {

namespace {

// The order of the entries in kAttributes matters: internalCollectData fills the metrics by
// position, so a change there must be matched here.
struct Attribute {
  const char* name;
  int32_t raw_type;
  int32_t size;
};

// The table's attributes in their order; the first is the key.
constexpr Attribute kAttributes[] = {
    {"Log_Name", STRING_DATA, 52},       {"Event_Source", STRING_DATA, 52},
    {"Event_Type", NUMERIC_DATA, 4},     {"Event_ID", NUMERIC_DATA, 4},
    {"Event_Category", STRING_DATA, 52}, {"Message", STRING_DATA, 2000},
    {"Time_Generated", STRING_DATA, 16},
};

// Wipes the narrow text it was given once the wide one is made, as it may be a password. A missing
// text stays missing.
std::optional<std::u16string> Wide(std::optional<std::string> text) {
  if (!text) return std::nullopt;
  std::u16string wide = Utilities::utf8ToWide(text->c_str());
  std::fill(text->begin(), text->end(), '\0');
  return wide;
}

// Overwrites a password before it is let go.
void Forget(std::optional<std::u16string>* secret) {
  if (*secret) std::fill(secret->value().begin(), secret->value().end(), u'\0');
  secret->reset();
}

std::unique_ptr<UTF8String> Utf8Value(const std::string& text) {
  auto value = std::make_unique<UTF8String>();
  value->initFromUTF8String(text.c_str());
  return value;
}

std::unique_ptr<UTF8String> WideValue(const std::u16string& text) {
  auto value = std::make_unique<UTF8String>();
  value->initFromWideString(text.c_str());
  return value;
}

// Keeps a name in one column of the log line: "NT AUTHORITY\SYSTEM" becomes "NT_AUTHORITY\SYSTEM".
void ReplaceBlanks(std::string* text) {
  for (char& c : *text)
    if (c == ' ' || c == '\t') c = '_';
}

}  // namespace

WinLogQueryList::WinLogQueryList(const char* application, const char* group)
    : ResultsManager(application, group, kEventLogObjectType) {
  GNX_TRACE_FUNCTION();
  setTimestampColumn(false);
  addBuiltInAttributes();
  remote_host_ = Wide(getConfigurationProperty("WIN_HOST"));
  user_ = Wide(getConfigurationProperty("WIN_USER"));
  password_ = Wide(getConfigurationProperty("WIN_PASSWORD"));
  // Asked once per group and copied to subnodes. DisplayRecord uses the answer to decide whether
  // Security event numbers need lowering.
  new_service_ = qevt::NewEventLogServicePresent();
  if (new_service_)
    GNX_TRACE(trace::kDetail,
              "Loaded Wevtapi.dll successfully, system has new Windows Event Log API");
  else
    GNX_TRACE(trace::kDetail,
              "Failed to load Wevtapi.dll, error = %d.  Using older NT Event Log API.  This is not "
              "an error on "
              "systems earlier than Windows 2008",
              126);
}

// Host, user and password come from the subnode's own configuration and not from source, while the
// queries and output settings are taken over from it.
WinLogQueryList::WinLogQueryList(const WinLogQueryList& source, const char* subnode_key)
    : ResultsManager(source, subnode_key, true) {
  GNX_TRACE_FUNCTION();
  const char* product_code = BSS1_GetEnv("XDP_PRODUCT_CODE", "");
  const char* type = getAttributeGroupMeta() ? getAttributeGroupMeta()->getSubnodeType() : nullptr;
  std::optional<std::string> index = getSubnodeIndex(product_code, subnode_key, type);
  // Without an index no setting can be found, so the object is marked as failed and gets no
  // queries.
  if (!index) {
    GNX_TRACE(trace::kError,
              "ERROR: Could not find config index for subnode AG, pc = %s, key = %s, sntype = %s",
              product_code ? product_code : "", subnode_key ? subnode_key : "", type ? type : "");
    object_status_ = 1;
    error_code_ = kEventLogSubnodeNotFound;
    return;
  }
  std::optional<std::string> host =
      getSubnodeConfigurationVariable(product_code, type, "WIN_HOST", index->c_str());
  std::optional<std::string> user =
      getSubnodeConfigurationVariable(product_code, type, "WIN_USER", index->c_str());
  std::optional<std::string> password =
      getSubnodeConfigurationVariable(product_code, type, "WIN_PASSWORD", index->c_str());
  if (!host || !user || !password)
    GNX_TRACE(trace::kError,
              "Failed to retrieve remote WMI/Perfmon configuration from environment, failing");
  // Must be set before the logs are copied. Each copy runs the WinLogQueryClass constructor, which
  // asks this group for its remote host and would otherwise open the local log.
  remote_host_ = Wide(std::move(host));
  user_ = Wide(std::move(user));
  password_ = Wide(std::move(password));
  for (const std::unique_ptr<WinLogQueryClass>& log : source.logs_)
    logs_.push_back(log->copy(this));
  log_file_ = source.log_file_;
  space_replacement_ = source.space_replacement_;
  emitter_ = source.emitter_;
  new_service_ = source.new_service_;
}

WinLogQueryList::~WinLogQueryList() {
  clearInstanceList();
  clearResultSet();
  Forget(&password_);
}

void WinLogQueryList::addBuiltInAttributes() {
  for (const Attribute& attribute : kAttributes) {
    auto* metric = new Metric();
    metric->setPortavaName(attribute.name);
    metric->setMetricName(attribute.name);
    metric->setRawMetricType(attribute.raw_type);
    metric->setSize(attribute.size);
    // Marks the first attribute, Log_Name, as the key by comparing addresses.
    metric->setIsKey(&attribute == &kAttributes[0]);
    addMetric(metric);
  }
}

void WinLogQueryList::addWinLogQuery(std::unique_ptr<WinLogQueryClass> log) {
  if (log) logs_.push_back(std::move(log));
}

// Called by the queries while internalCollectData runs. The events wait in found_ in the order
// they were read, grouped by query; null is ignored.
void WinLogQueryList::addWinLogResultInstance(std::unique_ptr<WinLogQueryInstance> event) {
  if (event) found_.push_back(std::move(event));
}

void WinLogQueryList::clearInstanceList() { found_.clear(); }

void WinLogQueryList::printResults() {
  GNX_TRACE_BLOCK();
  if (!GNX_TRACE_ON(trace::kState)) return;
  GNX_TRACE_ALWAYS("Instances and Values for Event_Log class");
  printResultInstances();
}

// The caller receives a newly allocated object.
ZJClientClass* WinLogQueryList::subnodeCopy(const char* subnode_key, void*) {
  return new WinLogQueryList(*this, subnode_key);
}

// Reads all logs first and delivers afterwards, so events go out in the order of logs_ and not by
// time.
void WinLogQueryList::internalCollectData(void*) {
  GNX_TRACE_FUNCTION();
  updateStartTime();
  error_code_ = kEventLogActive;
  for (const std::unique_ptr<WinLogQueryClass>& log : logs_) {
    log->collectData();
    // A log that fails does not stop the others, and their events are still delivered. If several
    // fail, the code of the last one remains.
    if (log->getErrorCode() != 0) error_code_ = log->getErrorCode();
  }
  // Finding nothing is reported as such only if no log failed, so a real error is not hidden.
  if (found_.empty() && error_code_ == kEventLogActive) {
    GNX_TRACE(trace::kDetail, "WinLog found no new instances");
    error_code_ = kEventLogNoInstances;
  }
  for (const std::unique_ptr<WinLogQueryInstance>& event : found_) {
    const Metric* metrics[7] = {};
    int32_t n = 0;
    for (ListCursor it = getMetricCursor(); it.hasMoreElements() && n < 7; it.setToNext())
      metrics[n++] = static_cast<const Metric*>(it.getCurrentElement());
    auto row = std::make_unique<ResultInstance>("", 7);
    // The values are added only if all seven metrics are there, as each is paired with its
    // attribute by position.
    if (n == 7) {
      row->addMetric(std::make_unique<ResultMetric>(metrics[0], Utf8Value(event->getEventLog())));
      row->addMetric(
          std::make_unique<ResultMetric>(metrics[1], WideValue(event->getEventSource())));
      row->addMetric(std::make_unique<ResultMetric>(metrics[2], event->getType()));
      row->addMetric(std::make_unique<ResultMetric>(metrics[3], event->getEventId()));
      row->addMetric(
          std::make_unique<ResultMetric>(metrics[4], WideValue(event->getEventCategory())));
      row->addMetric(std::make_unique<ResultMetric>(metrics[5], WideValue(event->getMessage())));
      row->addMetric(std::make_unique<ResultMetric>(metrics[6], event->getTimeStamp().c_str()));
    }
    // With a log file set, the event goes to the file and the row is discarded.
    if (log_file_)
      writeEventDataToLog(*event);
    else
      sendEventData(std::move(row));
  }
  updateLastTime();
  // Events left here would be delivered again by the next collection.
  clearInstanceList();
}

// Null switches back from the file to table rows.
void WinLogQueryList::setLogFileName(const char* path) {
  if (path)
    log_file_ = path;
  else
    log_file_.reset();
}

void WinLogQueryList::writeEventDataToLog(const WinLogQueryInstance& event) {
  GNX_TRACE_FUNCTION();
  // The filter below sees the source as recorded; blanks are replaced only afterwards, for the
  // file.
  std::string source = qfn::Utf16ToUtf8(event.getEventSource());
  if (emitter_) {
    // Any answer other than 0 discards the event before the file is opened.
    int answer = emitter_->preFilter(source.c_str(), event.getEventId(),
                                     event.getEventLog().c_str(), event.getTypeName());
    GNX_TRACE(trace::kDetail, "preFilter returned %s",
              answer != 0 ? "FILTER_DISCARD" : "FILTER_KEEP");
    if (answer != 0) {
      GNX_TRACE(trace::kDetail, "Node %s did not write event to log %s due to prefilter",
                source.c_str(), log_file_ ? log_file_->c_str() : "");
      return;
    }
  }
  if (!log_file_) return;
  // Opened for appending and closed again for each event, so earlier lines are kept and no handle
  // stays open between events.
  std::FILE* file = qfn::OpenOwnerOnly(log_file_->c_str(), "a");
  if (!file) {
    GNX_TRACE(trace::kError, "Couldn't open log file %s to append, error = %d", log_file_->c_str(),
              errno);
    return;
  }
  std::string user = event.getUserSID();
  if (space_replacement_) {
    ReplaceBlanks(&user);
    ReplaceBlanks(&source);
  }
  std::string message = qfn::Utf16ToUtf8(event.getMessage());
  // The message comes last because it may contain blanks. A line reads like "Mar  5 14:07:09 2024
  // 0 Error N/A Disk 7 text", with the category as a number after the time.
  std::fprintf(file, "%s %d %s %s %s %d %s\n", event.getAscTimeGen().c_str(),
               static_cast<int>(event.getiCategory()), event.getTypeName(), user.c_str(),
               source.c_str(), event.getEventId(), message.c_str());
  std::fclose(file);
}

}  // namespace gnxhost
