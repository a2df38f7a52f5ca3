/*
 * Serves a sample request from the data that query classes hold. On construction it reads the
 * filter and, when the table's metadata asks for request values, hands them to the classes
 * concerned; destruction takes them back under the same id. TakeSample finds and marks the
 * classes, starts their collections directly or as pool jobs, then sends the results, waiting for
 * pooled ones until the timeout. The Served entries carry each class, its subnode name and the
 * ownership of its mark through these steps. The subnode manager's lock covers the lookups but not
 * the collecting or sending.
 */
#include "gnxhost_host/sampling_request.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "gnxhost_host/sampling_resources.h"
#include "gnxhost_host/subnode_manager.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/thread_pool.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/bytes.h"
#include "qgn/node.h"
#include "qlbsieve/flt1.h"

namespace gnxhost {

namespace {

constexpr int kParameterElement = 300;
// Bit of extType that says extData holds a parameter name.
constexpr uint32_t kParameterNamePresent = 0x40;
// A scan takes up two filter elements: readers of the filter must treat the element after it as
// its second half.
constexpr uint32_t kStringScan = 6;
constexpr uint32_t kSubstring = 7;
// These two data types are read as binary integers of 4 and 8 bytes; elementValue treats other
// types as text.
constexpr int32_t kInteger = 496;
constexpr int32_t kInteger64 = 492;

// Holds the subnode manager's lock for a scope.
class SubnodeLock {
 public:
  SubnodeLock() : manager_(SubnodeManager::getSubnodeManager()) { manager_.acquireLock(); }
  ~SubnodeLock() { manager_.releaseLock(); }
  SubnodeManager& manager() { return manager_; }

 private:
  SubnodeManager& manager_;
};

// Reads a little-endian value: the bytes 2A 00 00 00 give 42. A missing value or one shorter than
// 4 bytes reads as 0.
int32_t elementInt(const FLT1_FILTERINFO& e) {
  if (e.value == nullptr || e.valueLen < 4) return 0;
  return static_cast<int32_t>(qfn::LoadLE32(static_cast<const uint8_t*>(e.value)));
}

int64_t elementInt64(const FLT1_FILTERINFO& e) {
  if (e.value == nullptr) return 0;
  // A value of 4 to 7 bytes is read as a 32-bit integer with its sign kept, and a shorter one as
  // 0.
  if (e.valueLen >= 8)
    return static_cast<int64_t>(qfn::LoadLE64(static_cast<const uint8_t*>(e.value)));
  return elementInt(e);
}

std::string elementText(const FLT1_FILTERINFO& e) {
  if (e.value == nullptr) return "";
  const char* bytes = static_cast<const char*>(e.value);
  // A text value ends at its length or at its first NUL, whichever comes first.
  return std::string(bytes, strnlen(bytes, e.valueLen));
}

std::string elementValue(const FLT1_FILTERINFO& e) {
  // The longest 64-bit number, -9223372036854775808, takes 20 characters, so 32 bytes suffice.
  char number[32];
  if (e.dataType == kInteger) {
    std::snprintf(number, sizeof number, "%d", elementInt(e));
    return number;
  }
  if (e.dataType == kInteger64) {
    std::snprintf(number, sizeof number, "%lld", static_cast<long long>(elementInt64(e)));
    return number;
  }
  return elementText(e);
}

// A text constant of the filter language: apostrophes inside are doubled, so that a
// value cannot end the constant early.
std::string quoted(const std::string& text) {
  // For example, it's becomes 'it''s'.
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// An unknown code becomes an empty string, since the callers concatenate the result and a null
// pointer cannot be made into a std::string.
std::string operatorOrEmpty(int code) {
  const char* text = operatorText(code);
  return text != nullptr ? text : "";
}

// A copy of one filter element that outlives the next GetFilterInfo call.
struct Element {
  int kind;
  int logical;
  int comparison;
  uint32_t function;
  std::string column;
  int32_t data_type;
  std::string value;
  bool has_parameter;
  std::string parameter;
};

// Takes a snapshot of the request's filter, because several methods read it and some need to look
// at two elements at once. The filter index is reset before and after, so that the next reader
// starts at the first element whatever was read before.
std::vector<Element> readFilter(vexo& request) {
  std::vector<Element> elements;
  request.ResetFilterIndex();
  FLT1_FILTERINFO* info = nullptr;
  while (request.GetFilterInfo(&info) == 0 && info != nullptr) {
    Element e;
    e.kind = info->version;
    e.logical = info->logicalOperator;
    e.comparison = info->compareOperator;
    e.function = info->functionType;
    e.column = info->columnName != nullptr ? info->columnName : "";
    e.data_type = info->dataType;
    e.value = elementValue(*info);
    e.has_parameter = (info->extType & kParameterNamePresent) != 0 && info->extData != nullptr;
    // A negative length counts as 0 and gives an empty name; otherwise the name ends at its length
    // or its first NUL.
    if (e.has_parameter)
      e.parameter.assign(static_cast<const char*>(info->extData),
                         strnlen(static_cast<const char*>(info->extData),
                                 static_cast<size_t>(std::max<int16_t>(info->extLen, 0))));
    elements.push_back(std::move(e));
  }
  request.ResetFilterIndex();
  return elements;
}

// Numbers stand bare and text is quoted, except that a scan quotes 64-bit integers as well: 42 of
// type 492 is rendered as 42 in a comparison and as '42' in a scan.
std::string renderedValue(const Element& e, bool scan) {
  if (e.data_type == kInteger || (!scan && e.data_type == kInteger64)) return e.value;
  return quoted(e.value);
}

}  // namespace

// The code is the index into the table: 1 gives EQ and 7 gives OR. A code outside 0 to 9 gives
// null, which callers have to test for.
const char* operatorText(int code) {
  static const char* const kTexts[] = {"None", "EQ", "NE", "GE",  "LE",
                                       "LT",   "GT", "OR", "AND", "NOT"};
  return code >= 0 && code < 10 ? kTexts[code] : nullptr;
}

vexo* newGenericAgentRequest(StartDetail start, ContextInfo* context,
                             GenericAgentManager* manager) {
  return new GenericAgent(std::move(start), context, manager);
}

// The request id is drawn once and kept, since the values given to the query classes are removed
// by the same id later.
GenericAgent::GenericAgent(StartDetail start, ContextInfo* context,
                           GenericAgentManager* manager)
    : GenericAgentBase(std::move(start), context, manager), request_id_(uniquePointerText()) {
  TakeSampleConstructor();
}

GenericAgent::~GenericAgent() { TakeSampleDestructor(); }

// Null names become empty strings. The filter is parsed for the query classes only when the
// metadata declares request values; otherwise request_info_ stays empty and the destructor has
// nothing to take back.
void GenericAgent::TakeSampleConstructor() {
  GNX_TRACE_FUNCTION();
  table_ = TableName() != nullptr ? TableName() : "";
  application_ = ApplicationName() != nullptr ? ApplicationName() : "";
  meta_ = tableManager() != nullptr ? tableManager()->getMetadata() : nullptr;
  if (GNX_TRACE_ON(trace::kDetail)) DumpFilter();
  if (meta_ != nullptr && !meta_->getReceiveRequests().empty()) ParseRequestInformation();
}

// Writes the filter as text in which AND binds within a group and OR separates groups. A EQ 5 and
// B EQ x joined by OR give ((A EQ 5) ) OR ((B EQ 'x') ).
std::string GenericAgent::serializeFilter() {
  GNX_TRACE_BLOCK();
  std::vector<Element> elements = readFilter(*this);
  std::string text = "(";
  bool first = true;
  const Element* previous = nullptr;
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    // Such elements are left out and do not become previous, so the operator used next is that of
    // the last element before them.
    if (e.column == "PARMA") continue;
    if (previous != nullptr && previous->function == kStringScan) {
      // Its value is skipped, but its logical operator is the one that joins the scan to the
      // element that follows.
      previous = &e;  // consumed by the scan before it
      continue;
    }
    if (!first) {
      // An element's logical operator links it to its successor, so the link written here comes
      // from the element before.
      std::string logical = operatorOrEmpty(previous != nullptr ? previous->logical : 0);
      text += logical == "OR" ? ") OR (" : " " + logical + " ";
    }
    first = false;
    if (e.function == kStringScan) {
      text += "(SCAN(" + e.column + ") " + operatorOrEmpty(e.comparison) + " " +
              renderedValue(e, true) + ") ";
    } else {
      std::string column = e.function == kSubstring ? "SUBSTR(" + e.column + ")" : e.column;
      text +=
          "(" + column + " " + operatorOrEmpty(e.comparison) + " " + renderedValue(e, false) + ") ";
    }
    previous = &e;
  }
  text += ")";
  GNX_TRACE(trace::kState, "filter : %s\n", text.c_str());
  return text;
}

// Builds the list of request values whose names the metadata declares: the request type, the
// filter as text, and the matching filter elements. The finished list is copied to the query
// classes that will serve the request.
void GenericAgent::ParseRequestInformation() {
  GNX_TRACE_FUNCTION();
  const std::vector<std::string>& wanted = meta_->getReceiveRequests();
  auto declared = [&wanted](const std::string& name) {
    for (const std::string& w : wanted)
      if (w == name) return true;
    return false;
  };
  auto list = std::make_unique<RequestInfoList>();
  if (declared("_REQ_TYPE")) {
    std::string type = "DEMAND";
    // A demand sample and an unlisted sample type both keep DEMAND; event and exception samples
    // are split by whether history is asked for.
    switch (_get_sampletype()) {
      case IntfDemand:
        break;
      case IntfEvent:
      case IntfException:
        type = IsHistoryRequest() != 0 ? "HISTORICAL_SITUATION" : "NON_HISTORICAL_SITUATION";
        break;
      default:
        GNX_TRACE(trace::kError, "Unexpected sample type %d, using DEMAND",
                  static_cast<int>(_get_sampletype()));
    }
    list->entries.push_back({"_REQ_TYPE", type, std::nullopt, std::nullopt});
  }
  if (declared("_FILTER"))
    list->entries.push_back({"_FILTER", serializeFilter(), std::nullopt, std::nullopt});
  std::vector<Element> elements = readFilter(*this);
  for (size_t i = 0; i < elements.size(); ++i) {
    const Element& e = elements[i];
    std::string name = e.column;
    // The parameter name replaces the column name, so a PARMA element with parameter Host and
    // value abc is matched and passed on as Host.
    if (name == "PARMA" && e.kind == kParameterElement && e.has_parameter) {
      GNX_TRACE(trace::kDetail, "Replacing PARMA with %s", e.parameter.c_str());
      name = e.parameter;
    }
    const Element* current = &e;
    // The scan's first element gives name, value and comparison; its second gives the logical
    // operator. Advancing i here keeps the second from being taken for an element of its own. A
    // scan at the end of the filter uses its own operator.
    if (e.function == kStringScan) {
      if (i + 1 < elements.size())
        current = &elements[++i];
      else
        GNX_TRACE(trace::kError, "STRSCAN element of filter not complete.");
    }
    if (!declared(name)) continue;
    RequestInfoEntry entry{name, e.value, std::nullopt, std::nullopt};
    // A code without a text leaves the field unset instead of storing an empty operator.
    if (const char* text = operatorText(e.comparison)) entry.comparison = text;
    if (const char* text = operatorText(current->logical)) entry.logical = text;
    list->entries.push_back(std::move(entry));
  }
  // Leaving request_info_ empty tells the destructor that no class was given anything.
  if (list->entries.empty()) return;
  request_info_ = std::move(list);
  // The lock spans lookup and handover, so a copy cannot be removed under it in between. Each
  // class receives its own copy of the list, because setRequestInfo takes a unique_ptr.
  SubnodeLock hold;
  for (ZJClientClass* q : requestInfoClasses(hold.manager())) {
    GNX_TRACE(trace::kState, "Setting requestInfo with requestStartedID and reqInfoList for %s\n",
              q->getAttributeGroup());
    q->setRequestInfo(request_id_.c_str(), std::make_unique<RequestInfoList>(*request_info_));
  }
}

// Chooses the classes that receive the request values, for setting and for removing them alike.
// The caller holds the manager's lock. A group without a subnode type has its single query class;
// a history request takes the copies of all subnodes; other requests take the copies of the
// subnodes they name.
std::vector<ZJClientClass*> GenericAgent::requestInfoClasses(SubnodeManager& subnodes) {
  GNX_TRACE_BLOCK();
  if (meta_ == nullptr) return {};
  if (meta_->getSubnodeType() == nullptr) {
    if (meta_->getQueryClass() != nullptr) return {meta_->getQueryClass()};
    return {};
  }
  if (IsHistoryRequest() != 0) return subnodes.getAllSubnodeQueryClasses(meta_);
  std::vector<ZJClientClass*> classes;
  // The subnode names are read through a cursor in the request, so it is reset before and after;
  // tsGetQueryList walks the same names later.
  ResetGetSubnode();
  for (char* name = GetSubnode(); name != nullptr && name[0] != '\0'; name = GetSubnode()) {
    GNX_TRACE(trace::kDetail, "GenericAgent <%s> parsing request for subnode %s",
              request_id_.c_str(), name);
    // A subnode that is not managed gives null and is passed over.
    if (ZJClientClass* q = subnodes.getSubnodeQueryClass(name, meta_)) classes.push_back(q);
  }
  ResetGetSubnode();
  return classes;
}

void GenericAgent::DumpFilter() {
  GNX_TRACE_BLOCK();
  switch (_get_sampletype()) {
    case IntfEvent:
      GNX_TRACE_ALWAYS("Event sample - name=%s\n", SituationName());
      break;
    case IntfDemand:
      GNX_TRACE_ALWAYS("Demand sample\n");
      break;
    case IntfInterval:
      GNX_TRACE_ALWAYS("Interval sample\n");
      break;
    case IntfException:
      GNX_TRACE_ALWAYS("Exception sample - name=%s\n", SituationName());
      break;
    default:
      break;
  }
  switch (IsHistoryRequest()) {
    case 1:
      GNX_TRACE_ALWAYS("History request on Novem\n");
      break;
    case 2:
      GNX_TRACE_ALWAYS("History request on Halvex\n");
      break;
    default:
      GNX_TRACE_ALWAYS("Not a history request\n");
  }
  // The printed value is cut to 31 characters, while valLen shows the length of the whole text.
  for (const Element& e : readFilter(*this))
    GNX_TRACE_ALWAYS(
        "filter element: %s, %s func=%d, colName=%s, dataType=%d, valLen=%d, value=%.31s\n",
        operatorOrEmpty(e.logical).c_str(), operatorOrEmpty(e.comparison).c_str(),
        static_cast<int>(e.function), e.column.c_str(), e.data_type,
        static_cast<int>(e.value.size()), e.value.c_str());
}

void GenericAgent::TakeSampleDestructor() {
  GNX_TRACE_FUNCTION();
  if (!request_info_) return;
  GNX_TRACE(trace::kState, "Clearing filter info");
  bool told = false;
  {
    // The inner scope releases the lock before the closing trace and the reset of the list.
    SubnodeLock hold;
    for (ZJClientClass* q : requestInfoClasses(hold.manager())) {
      GNX_TRACE(trace::kState,
                "Removing requestInfo with requestStartedID and reqInfoList for %s\n",
                q->getAttributeGroup());
      // The id picks out this request's values.
      q->removeRequestInfo(request_id_.c_str());
      told = true;
    }
  }
  if (!told) GNX_TRACE(trace::kError, "Deleted requestInfo - No query classes notified.");
  request_info_.reset();
}

int GenericAgent::TakeSample() {
  GNX_TRACE_FUNCTION();
  // Held until the method returns: endSampling waits for samples in flight, and a sample that
  // starts after it sees ended() and leaves with 0.
  SampleScope scope;
  if (scope.ended() || tableManager() == nullptr) return 0;
  const char* subnode_type = meta_ != nullptr ? meta_->getSubnodeType() : nullptr;
  GNX_TRACE(trace::kDetail, "<@%s> TakeSample request. meta<@%p> sntype<%s>", request_id_.c_str(),
            static_cast<void*>(meta_), subnode_type != nullptr ? subnode_type : "None");
  // Taken before the collections start, so that the time spent on direct collections counts
  // towards the timeout.
  int64_t start = samplingResources().clock->now().seconds;
  std::vector<Served> served;
  if (tsGetQueryList(&served)) {
    tsCollectData(served);
    tsSubmitData(std::move(served), start);
  }
  return 0;
}

// Fills served with the classes to sample and marks those that are free. A false result, for
// missing metadata or no class found, makes TakeSample skip collecting and sending.
bool GenericAgent::tsGetQueryList(std::vector<Served>* served) {
  GNX_TRACE_BLOCK();
  if (meta_ == nullptr) return false;
  SubnodeLock hold;
  SubnodeManager& subnodes = hold.manager();
  auto add = [served](ZJClientClass* q, std::string key) {
    // A class queued already (by the refresh thread or another sample) keeps its owner's
    // mark; this sample marks only the classes it found free. Either way the entry holds
    // the class from here, under the manager's lock, to its erasure.
    bool marked = q->markOnThreadPoolQueue();
    served->emplace_back(q, std::move(key), marked);
  };
  if (meta_->getSubnodeType() != nullptr && IsHistoryRequest() != 0) {
    GNX_TRACE(trace::kDetail, "Generic Agent <%s> TakeSample subnode history request",
              request_id_.c_str());
    std::vector<ZJClientClass*> copies = subnodes.getAllSubnodeQueryClasses(meta_);
    if (copies.empty()) {
      GNX_TRACE(trace::kState, "Historical req recv with SubnodeQueries = NULL. \n");
      return false;
    }
    // A history request names no single subnode here, so the key is rebuilt from each copy. A
    // class without a subnode type gets an empty key, which later stands for the origin node.
    for (ZJClientClass* q : copies) add(q, SubnodeManager::generateSubnodeManagedSystemName(q));
  } else if (meta_->getSubnodeType() != nullptr) {
    ResetGetSubnode();
    for (char* name = GetSubnode();; name = GetSubnode()) {
      if (name == nullptr) {
        GNX_TRACE(trace::kError,
                  "GetSubnode() unexpectedly returned NULL, assuming no more subnodes");
        break;
      }
      // An empty name is the normal end of the list; null also ends it but is traced as an error.
      if (name[0] == '\0') break;
      GNX_TRACE(trace::kDetail, "Generic Agent <%s> TakeSample for Subnode %s", request_id_.c_str(),
                name);
      // Asked first so that an unknown subnode is skipped without the error trace of
      // getSubnodeQueryClass.
      if (!subnodes.isManagingSubnode(name)) continue;
      if (ZJClientClass* q = subnodes.getSubnodeQueryClass(name, meta_)) add(q, name);
    }
    ResetGetSubnode();
  } else if (meta_->getQueryClass() != nullptr) {
    add(meta_->getQueryClass(), "");
  }
  return !served->empty();
}

namespace {

// A timeout below 1 turns pooled collection off for samples. A class that is purely event based,
// is aggregating, or is no ResultsManager is also collected on the sample's own thread.
bool eligibleForPool(ZJClientClass* q, int32_t timeout) {
  auto* results = dynamic_cast<ResultsManager*>(q);
  return timeout > 0 && q->getUseThreadPool() && !q->isPureEventBased() && results != nullptr &&
         !results->isAggregating();
}

}  // namespace

// Runs without the manager's lock, since direct collections may take long; the entries made in
// tsGetQueryList hold the classes meanwhile.
void GenericAgent::tsCollectData(std::vector<Served>& served) {
  GNX_TRACE_BLOCK();
  SamplingResources resources = samplingResources();
  for (Served& s : served) {
    const char* where = s.key.empty() ? Novem_GetOriginnode() : s.key.c_str();
    if (!eligibleForPool(s.query_class, resources.impatient_timeout)) {
      GNX_TRACE(trace::kDetail, "Calling collectDataIfNeeded on %s:%s\n", where,
                s.query_class->getAttributeGroup());
      s.query_class->collectDataIfNeeded(request_id_.data());
      continue;
    }
    // Only a class this sample found free gets a job: a class already queued has its
    // job, and each class is queued at most once.
    if (!s.marked) continue;
    // No job takes over the mark in this case, so tsSubmitData clears it when the entry is sent.
    if (resources.pool == nullptr) {
      GNX_TRACE(trace::kError,
                "ERROR: impatientCollectorTimeout is set but threadPool is NULL, can't submit job");
      continue;
    }
    GNX_TRACE(trace::kDetail, "Submitting collectDataIfNeeded request to threadpool on %s:%s\n",
              where, s.query_class->getAttributeGroup());
    auto job = std::make_unique<CollectDataJob>(s.query_class, request_id_.c_str());
    job->setIfNeeded(true);
    s.job_marked = true;  // the job clears the mark once it has run
    resources.pool->submitJob(std::move(job));
  }
}

// Goes round the remaining entries, sends those that are ready and sleeps between rounds. An entry
// is held back while its data is expired, time is left, and its class uses the pool and is not
// purely event based.
void GenericAgent::tsSubmitData(std::vector<Served> served, int64_t start) {
  GNX_TRACE_BLOCK();
  SamplingResources resources = samplingResources();
  while (!served.empty()) {
    int64_t elapsed = resources.clock->now().seconds - start;
    // With a timeout of 20 and a start at 1000, a round at 1019 still waits and one at 1020 sends
    // older data. A timeout below 1 makes even the first round impatient, so nothing is held back
    // for freshness.
    bool impatient = resources.impatient_timeout < 1 || elapsed >= resources.impatient_timeout;
    GNX_TRACE(trace::kDetail, "elapsed time <%d>, time remaining until timeout <%d>",
              static_cast<int>(elapsed), static_cast<int>(resources.impatient_timeout - elapsed));
    // Positions are gathered here and erased after the loop, so that i keeps pointing at the right
    // entry.
    std::vector<size_t> sent;
    for (size_t i = 0; i < served.size(); ++i) {
      ZJClientClass* q = served[i].query_class;
      if (q->isExpired() && !impatient && q->getUseThreadPool() && !q->isPureEventBased()) continue;
      auto* results = dynamic_cast<ResultsManager*>(q);
      if (results == nullptr) continue;
      const char* where = served[i].key.empty() ? Novem_GetOriginnode() : served[i].key.c_str();
      AttributeGroupMeta* meta = q->getAttributeGroupMeta();
      // Done before sending, because the update also writes the subnode names into the rows. The
      // lock is released again before the rows go out.
      if (meta != nullptr && meta->isDiscoveryGroup()) {
        SubnodeLock hold;
        hold.manager().discoveryAttributeGroupWasUpdated(results);
      }
      if (impatient && resources.impatient_timeout > 0)
        GNX_TRACE(trace::kState, "Got impatient: returning older cached data for %s:%s", where,
                  q->getAttributeGroup());
      else
        GNX_TRACE(trace::kDetail, "Returning fresh data for %s:%s", where, q->getAttributeGroup());
      results->sendDataToNovem(this, where);
      if (IsHistoryRequest() != 0) results->setHistoricalRequest();
      // On this code the manager collects the discovery group that announced the subnode again,
      // which may remove the subnode. The data has been sent by then.
      if (!served[i].key.empty() && results->getPerfErrorCode() == 33) {
        SubnodeLock hold;
        hold.manager().updateDiscoveryAttributeGroupForSubnode(served[i].key.c_str());
      }
      sent.push_back(i);
    }
    {
      SubnodeLock hold;
      // From the highest position down, so that an erasure does not shift those still to come: for
      // 0 and 2, entry 2 goes first.
      for (size_t n = sent.size(); n-- > 0;) {
        const Served& done = served[sent[n]];
        // Clears the mark only when this sample set it and no job took it over; clearing another
        // owner's mark would let a second job be queued beside the first.
        if (done.marked && !done.job_marked) done.query_class->setOnThreadPoolQueue(false);
        served.erase(served.begin() + static_cast<long>(sent[n]));
      }
    }
    // The lock is free during the sleep, so other samples and the collector can proceed.
    if (!served.empty())
      std::this_thread::sleep_for(std::chrono::milliseconds(resources.wait_step_millis));
  }
}

int GenericAgent::AddData(char* row, int32_t row_size) {
  GNX_TRACE_BLOCK();
  // Set first, because the check and the insertion below receive only the row pointer.
  SetRowSize(static_cast<unsigned long>(row_size));
  if (meta_ != nullptr && GNX_TRACE_ON(trace::kRowDump)) dumpRow(*meta_, row, row_size);
  // Demand rows are inserted without the filter check. Other rows must pass it, and a rejected row
  // returns 2 instead of InsertRow's result.
  if (_get_sampletype() == IntfDemand) {
    GNX_TRACE(trace::kDetail, "Emitting IntfSampleType_demand row for request @%s\n",
              request_id_.c_str());
    return InsertRow(row);
  }
  if (CheckForException(row) != 0) {
    GNX_TRACE(trace::kDetail, "Emitting: Row passed filter criteria for request @%s\n",
              request_id_.c_str());
    return InsertRow(row);
  }
  GNX_TRACE(trace::kDetail, "Emitting: Row did not pass filter criteria for request @%s\n",
            request_id_.c_str());
  return 2;
}

}  // namespace gnxhost
