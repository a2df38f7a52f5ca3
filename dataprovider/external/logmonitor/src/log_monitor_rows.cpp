// Rows of the log monitor: the engine's callbacks, an engine row turned into a result row,
// the per-source samples of sampled groups with their completion rule, the collection that
// replaces only the rows of changed sources, and pure events.
#include <cstring>
#include <optional>
#include <set>

#include "gnxhost_eventlog/win_log_query_list.h"
#include "gnxhost_host/perf_object_status.h"
#include "gnxhost_logmonitor/log_monitor_query_class.h"
#include "gnxhost_logmonitor/source_result_instance.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/ovx_emitter.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/utilities.h"
#include "mdl_registry.h"

namespace gnxhost {

using logmonitor::MdlRegistry;

namespace {

constexpr const char* kFileNameMarker = "%XDP_FILENAME%";
constexpr const char* kDiscardMarker = "*DISCARD*";
constexpr const char* kOvxEventMetric = "OVXEvent";

const char* OrEmpty(const char* text) { return text ? text : ""; }

bool IsTextType(int32_t raw_type) {
  return raw_type == STRING_DATA || raw_type == PREVIOUS_STRING_DATA || raw_type == VALUE_CHANGED;
}

const char* SourceOf(const ResultInstance* row) {
  auto* sourced = dynamic_cast<const SourceResultInstance*>(row);
  return sourced ? sourced->getSource() : "";
}

ResultInstance* Next(ResultInstance* row) {
  return static_cast<ResultInstance*>(row->getNextElement());
}

}  // namespace

extern "C" int dataCallbackFunc(const char* application, const char* table, const char* source,
                                const char* description, const QAVP_AttributePair* pairs,
                                int count) {
  GNX_TRACE_BLOCK();
  if (pairs == nullptr || count < 0) count = 0;
  if (GNX_TRACE_ON(trace::kDetail)) {
    GNX_TRACE_ALWAYS("dataCallbackFunc for table=<%s> source=<%s> description=<%s>", OrEmpty(table),
                     OrEmpty(source), OrEmpty(description));
    for (int i = 0; i < count; ++i)
      if (pairs[i].name != nullptr && pairs[i].value != nullptr)
        GNX_TRACE_ALWAYS("%s=%s", pairs[i].name, pairs[i].value);
  }
  MdlRegistry::Lease query = MdlRegistry::instance().find(table);
  if (!query) {
    GNX_TRACE(trace::kError,
              "Didn't find a LogMonitorQueryClass for attribute group <%s>. Ignoring data.",
              OrEmpty(table));
    return 0;
  }
  query->setInstanceData(source, description, pairs, count);
  return 0;
}

extern "C" int statusCallbackFunc(const char* application, const char* table, const char* source,
                                  int status) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "Status equals %d for table <%s> source <%s>", status, OrEmpty(table),
            OrEmpty(source));
  MdlRegistry::Lease query = MdlRegistry::instance().find(table);
  if (!query) {
    GNX_TRACE(
        trace::kError,
        "Didn't find a LogMonitorQueryClass for attribute group <%s>. Ignoring status update.",
        OrEmpty(table));
    return 0;
  }
  query->setSourceStatus(source, status);
  return 0;
}

// ---- sources --------------------------------------------------------------------------------

void LogMonitorQueryClass::setSourceStatus(const char* source, int status) {
  GNX_TRACE_BLOCK();
  source = OrEmpty(source);
  if (status == 0) {
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    setPerfErrorCode(FILE_OFFLINE);
    if (isPureEventBased()) return;
    std::lock_guard<std::mutex> hold(newResultsMutex());
    clearResultOfSource(source, false);
    SourceState& state = sources_[source];
    state.state = 1;
    state.new_sample = true;
    GNX_TRACE(trace::kDetail, "clearing Log result set for offline sampled log %s", source);
  } else if (status == 1) {
    setPerfObjectStatus(PERF_OBJECT_ACTIVE);
    setPerfErrorCode(OBJECT_ACTIVE);
    sourceFound(source);
  }
}

void LogMonitorQueryClass::clearResultOfSource(const char* source, bool lock) {
  GNX_TRACE_BLOCK();
  std::unique_lock<std::mutex> hold(newResultsMutex(), std::defer_lock);
  if (lock) hold.lock();
  GNX_TRACE(trace::kDetail, "Source %s is being cleared.", source);
  for (ResultInstance* row = newResultList().head(); row != nullptr;) {
    ResultInstance* next = Next(row);
    if (std::strcmp(SourceOf(row), source) == 0) removeNewResultInstance(row, false);
    row = next;
  }
}

void LogMonitorQueryClass::markSourceChanged(const char* source) {
  std::lock_guard<std::mutex> hold(newResultsMutex());
  sources_[source].state = 1;
}

void LogMonitorQueryClass::sourceFound(const char* source) {
  std::lock_guard<std::mutex> hold(newResultsMutex());
  sources_.try_emplace(source);
}

bool LogMonitorQueryClass::isNewResultInstanceListComplete(const char* source) {
  std::lock_guard<std::mutex> hold(newResultsMutex());
  return sampleComplete(OrEmpty(source));
}

bool LogMonitorQueryClass::sampleComplete(const char* source) {
  GNX_TRACE_BLOCK();
  auto entry = sources_.find(source);
  int64_t last = entry == sources_.end() ? 0 : entry->second.last_record;
  if (last == 0) {
    GNX_TRACE(trace::kDetail,
              "log result set complete or never started for sampled log %s, subset source %s",
              group_.c_str(), source);
    return true;
  }
  int64_t age = clock().now().seconds - last;
  if (age >= kSampleCompleteSeconds) {
    GNX_TRACE(
        trace::kDetail,
        "log result set assumed complete for sampled log %s, subset source %s, since the source "
        "received its record %d (>=%d) seconds ago",
        group_.c_str(), source, static_cast<int>(age), static_cast<int>(kSampleCompleteSeconds));
    return true;
  }
  GNX_TRACE(trace::kDetail,
            "log result set assumed not complete for sampled log %s, subset source %s, since the "
            "source received its record %d (<%d) seconds ago",
            group_.c_str(), source, static_cast<int>(age),
            static_cast<int>(kSampleCompleteSeconds));
  return false;
}

const char* LogMonitorQueryClass::descriptionValue(const char* description) const {
  GNX_TRACE_BLOCK();
  const char* internal = getEventLogFile();
  GNX_TRACE(trace::kDetail, "Event is from file %s, temp evlog file is %s", description,
            OrEmpty(internal));
  if (internal != nullptr && std::strcmp(description, internal) == 0) return "EventLog";
  return description;
}

// ---- one engine row -------------------------------------------------------------------------

void LogMonitorQueryClass::setInstanceData(const char* source, const char* description,
                                           const QAVP_AttributePair* pairs, int count) {
  GNX_TRACE_BLOCK();
  GNX_TRACE(trace::kDetail, "received data in setInstanceData for %s", group_.c_str());
  if (isZombie()) {
    GNX_TRACE(trace::kDetail,
              "This object has been de-activated (parent subnode was removed), ignoring new row");
    return;
  }
  source = OrEmpty(source);
  description = OrEmpty(description);
  if (pairs == nullptr || count < 0) count = 0;
  const bool sampled = !isPureEventBased();
  if (sampled) {
    std::lock_guard<std::mutex> hold(newResultsMutex());
    if (sampleComplete(source)) {
      clearResultOfSource(source, false);
      sources_[source].new_sample = true;
      setLastCollectionTime(clock().now());
    }
  }

  const int32_t metric_count = getMetricCount();
  const int extra = (source_map_attr_ ? 1 : 0) + (source_desc_map_attr_ ? 1 : 0);
  auto row = std::make_unique<SourceResultInstance>("", metric_count, source);
  bool failed = false;
  if (count + extra == metric_count) {
    setPerfObjectStatus(PERF_OBJECT_ACTIVE);
    setPerfErrorCode(OBJECT_ACTIVE);
  } else if (!sampled || count != 0) {
    if (count != 0) {
      setPerfObjectStatus(PERF_OBJECT_ACTIVE);
    } else {
      setPerfObjectStatus(PERF_OBJECT_INACTIVE);
      failed = true;
    }
    setPerfErrorCode(ATTRIBUTE_COUNT_MISMATCH);
    GNX_TRACE(trace::kError,
              "Attribute group expects <%d> attributes, ZJ retruned <%d> for the row, possibly a "
              "short or truncated record",
              metric_count, count + extra);
  } else {
    GNX_TRACE(
        trace::kDetail,
        "ZJ reported zero attributes, assuming the end of a sample set.  Agent count=<%d>, ZJ "
        "count=<%d>.",
        metric_count, count + extra);
  }

  if (count >= 1 || count + extra == metric_count) {
    int next_pair = 0;
    for (ListCursor cursor = getMetricCursor(); cursor.hasMoreElements(); cursor.setToNext()) {
      auto* metric = static_cast<Metric*>(cursor.getCurrentElement());
      const char* name = OrEmpty(metric->getName());
      GNX_TRACE(trace::kDetail, "Dealing with metric %s", name);
      if (metric->getMetricType() != 0) continue;
      GNX_TRACE(trace::kDetail, "metric %s is a RAW metric", name);
      const char* value = nullptr;
      if (source_map_attr_ && *source_map_attr_ == name) {
        GNX_TRACE(trace::kDetail, "Found attribute to map source into: %s", name);
        value = source;
      } else if (source_desc_map_attr_ && *source_desc_map_attr_ == name) {
        GNX_TRACE(trace::kDetail, "Found attribute to map source desc into: %s", name);
        value = descriptionValue(description);
      } else if (next_pair < count) {
        const QAVP_AttributePair& pair = pairs[next_pair++];
        const char* expected = OrEmpty(metric->getMetricName());
        if (pair.name == nullptr || std::strcmp(expected, pair.name) != 0) {
          GNX_TRACE(trace::kError,
                    "agent metric name and ZJ metric name do no match!  Agent name=<%s>, ZJ "
                    "name=<%s>",
                    expected, OrEmpty(pair.name));
          setPerfErrorCode(ATTRIBUTE_NAME_MISMATCH);
          failed = true;
          break;
        }
        value = pair.value;
      } else {
        GNX_TRACE(trace::kError, "ZJ ran out of values for agent metric!  Agent name=<%s>",
                  OrEmpty(metric->getMetricName()));
        value = "";
      }

      if (IsTextType(metric->getRawMetricType())) {
        if (value == nullptr) {
          GNX_TRACE(trace::kDetail, "replacing NULL returned atttribute value with empty string");
          value = "";
        }
        std::string text = value;
        if (ujx_config_) {
          if (size_t at = text.find(kFileNameMarker); at != std::string::npos) {
            const char* file = descriptionValue(description);
            GNX_TRACE(trace::kDetail, "Found %s in metric %s, replacing with %s", kFileNameMarker,
                      name, file);
            text.replace(at, std::strlen(kFileNameMarker), file);
          }
          if (text.compare(0, std::strlen(kDiscardMarker), kDiscardMarker) == 0) {
            GNX_TRACE(trace::kDetail, "Found %s in value %s of metric %s, discarding event",
                      kDiscardMarker, text.c_str(), name);
            return;
          }
        }
        // The text is handed over as it is: a row's value needs no second copy of it.
        auto utf8 = std::make_unique<UTF8String>();
        utf8->setUTF8Value(std::move(text));
        row->addMetric(std::make_unique<ResultMetric>(metric, std::move(utf8)));
      } else {
        if (value == nullptr) {
          GNX_TRACE(trace::kDetail, "replacing NULL returned attribute value with zero");
          value = "0";
        }
        row->addMetric(parseNumericString(metric, value));
      }
    }
  }

  if (failed) {
    if (sampled) markSourceChanged(source);
    setPerfObjectStatus(PERF_OBJECT_INACTIVE);
    return;
  }
  if (!sampled) {
    sendPureEvent(std::move(row));
    return;
  }
  std::lock_guard<std::mutex> hold(newResultsMutex());
  SourceState& state = sources_[source];
  // The source is marked changed in the same hold that adds its row: a collection between
  // the two would clear the mark and leave the row unshown until the source's next row.
  state.state = 1;
  if (count == 0 && count + extra != metric_count) {
    GNX_TRACE(trace::kDetail, "deleting blank record %s--assume end of sample", source);
    state.last_record = 0;
    return;
  }
  GNX_TRACE(trace::kDetail, "object %s not event based - adding to list", group_.c_str());
  state.last_record = clock().now().seconds;
  addResultInstance(std::move(row), false);
}

void LogMonitorQueryClass::sendPureEvent(std::unique_ptr<ResultInstance> row) {
  GNX_TRACE_BLOCK();
  // The event text is taken before the row is handed on: the framework keeps no row.
  std::optional<std::string> ovx_text;
  bool emit = emitter_ && send_ovx_;
  if (emit) {
    ResultMetric* value = row->getResultMetric(kOvxEventMetric);
    if (value == nullptr)
      GNX_TRACE(trace::kError,
                "ERROR: ResultInstance does not contain OVXEvent metric-- can't send OVX event");
    else if (value->getUTF8StringData() == nullptr ||
             value->getUTF8StringData()->getUTF8Value() == nullptr)
      GNX_TRACE(trace::kError,
                "ERROR: OVXEvent ResultMetric does not contain UTFString-- can't send OVX event");
    else
      ovx_text = value->getUTF8StringData()->getUTF8Value();
  }
  if (send_to_server_) {
    GNX_TRACE(trace::kDetail, "object %s event based - sending data", group_.c_str());
    sendEventData(std::move(row));
  }
  if (emit) {
    GNX_TRACE(trace::kDetail, "Using OVX-- emitting event");
    if (ovx_text) {
      GNX_TRACE(trace::kDetail, "Submitting OVX event:\n%s", ovx_text->c_str());
      long rc = emitter_->sendEvent(ovx_text->c_str());
      if (rc < 0)
        GNX_TRACE(trace::kError, "ERROR: evantra_put_event failed, rc = %ld", rc);
      else if (rc == 0)
        GNX_TRACE(trace::kDetail, "NOTE: event filtered out by evantra_put_event");
    }
  }
}

// ---- collection -----------------------------------------------------------------------------

void LogMonitorQueryClass::collectDataIfNeeded(void* context) {
  GNX_TRACE_BLOCK();
  if (isPureEventBased()) {
    ResultsManager::collectDataIfNeeded(context);
    return;
  }
  bool changed = false;
  {
    std::lock_guard<std::mutex> hold(newResultsMutex());
    for (const auto& [name, state] : sources_) changed = changed || state.state == 1;
  }
  if (changed) collectData(context);
}

void LogMonitorQueryClass::collectData(void* context) {
  GNX_TRACE_BLOCK();
  if (isPureEventBased()) {
    ResultsManager::collectData(context);
    return;
  }
  clearResultSetOfChangedSources(true);
  ResultsManager::collectData(context);
  if (GNX_TRACE_ON(trace::kState)) printResults();
}

void LogMonitorQueryClass::clearResultSetOfChangedSources(bool lock) {
  GNX_TRACE_BLOCK();
  ResultList dropped;  // declared first: its rows are deleted after the locks taken here
  if (lock) acquireResultsLock();
  {
    std::unique_lock<std::mutex> hold(newResultsMutex(), std::defer_lock);
    if (lock) hold.lock();
    takeRowsOfRenewedSources(dropped);
  }
  if (lock) releaseResultsLock();
}

void LogMonitorQueryClass::takeRowsOfRenewedSources(ResultList& dropped) {
  GNX_TRACE_BLOCK();
  // Rows that continue the sample the current set shows are added to it at the move; only
  // a source whose sample began anew (or that went offline) loses its rows here. Most
  // collections of a sample that is still arriving find none, and need not walk the rows.
  bool renewed = false;
  for (const auto& [name, state] : sources_)
    renewed = renewed || (state.state == 1 && state.new_sample);
  if (renewed) {
    // One pass that splits the set: an unlink from the middle of the list would walk to
    // the row from the head for every row taken.
    std::set<std::string> traced;
    ResultList& current = currentResultList();
    ResultList kept;
    while (ResultInstance* row = current.head()) {
      current.unlink(row);
      const char* source = SourceOf(row);
      auto entry = sources_.find(source);
      if (entry != sources_.end() && entry->second.state == 1 && entry->second.new_sample) {
        if (traced.insert(source).second)
          GNX_TRACE(trace::kDetail, "source %s being updated in active data.", source);
        dropped.append(row);
      } else {
        kept.append(row);
      }
    }
    current.takeFrom(kept);
  }
  for (auto& [name, state] : sources_) {
    state.state = 0;
    state.new_sample = false;
  }
}

void LogMonitorQueryClass::updateResults() {
  GNX_TRACE_BLOCK();
  if (isAggregating() || isPureEventBased()) {
    ResultsManager::updateResults();
    acquireResultsLock();
    {
      std::lock_guard<std::mutex> hold(newResultsMutex());
      newResultList().clear();
    }
    releaseResultsLock();
    return;
  }
  GNX_TRACE(trace::kDetail, "Aggregate is off, moving results from updated sources.");
  // The replacement of changed sources' rows, the move and the emptying of the new set
  // form one step under both locks: a source that sent rows since this collection began
  // has its rows replaced here too, and a row the engine adds after the step waits in the
  // new set for the next collection, instead of being cleared unseen.
  ResultList dropped;  // deleted once the locks are released
  acquireResultsLock();
  {
    std::lock_guard<std::mutex> hold(newResultsMutex());
    takeRowsOfRenewedSources(dropped);
    ResultList& fresh = newResultList();
    int32_t item = 0;
    while (ResultInstance* row = fresh.head()) {
      fresh.unlink(row);
      GNX_TRACE(trace::kDetail, "adding item %d instance name %s", ++item, row->getInstanceName());
      currentResultList().append(row);
    }
  }
  releaseResultsLock();
}

void LogMonitorQueryClass::internalCollectData(void*) {
  GNX_TRACE_BLOCK();
  if (isPureEventBased())
    GNX_TRACE(trace::kDetail, "internalCollectData was called for event table %s.", group_.c_str());
  else
    GNX_TRACE(trace::kDetail, "internalCollectData was called for Non event log table %s.",
              group_.c_str());
}

bool LogMonitorQueryClass::isExpired() { return isPureEventBased(); }

}  // namespace gnxhost
