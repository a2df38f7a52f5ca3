// The attribute-group base of every query class and its row writers.
#include "gnxhost_runtime/zj_client_class.h"

#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/dp_settings.h"
#include "gnxhost_runtime/generic_agent.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/utilities.h"
#include "qfn/bytes.h"

namespace gnxhost {

ZJClientClass::MetricList::~MetricList() {
  for (ListElement* m = head; m != nullptr;) {
    ListElement* next = m->getNextElement();
    delete m;
    m = next;
  }
}

ZJClientClass::ZJClientClass(const char* application, const char* group, int32_t object_type)
    : application_(std::make_shared<const std::string>(application ? application : "")),
      group_(std::make_shared<const std::string>(group ? group : "")),
      object_type_(object_type),
      metrics_(std::make_shared<MetricList>()) {
  readSettings();
}

ZJClientClass::ZJClientClass(const ZJClientClass& source, const char* subnode_key,
                             bool share_metrics)
    : application_(source.application_),
      group_(source.group_),
      object_type_(source.object_type_),
      use_thread_pool_(source.use_thread_pool_),
      cache_ttl_(source.cache_ttl_),
      zombie_(source.zombie_),
      meta_(source.meta_.load()),
      metrics_(share_metrics ? source.metrics_ : std::make_shared<MetricList>()),
      rates_or_deltas_(source.rates_or_deltas_),
      pure_event_(source.pure_event_),
      refresh_interval_(source.refresh_interval_),
      clock_(source.clock_) {
  GNX_TRACE_BLOCK();
  if (source.zombie_)
    GNX_TRACE(trace::kState, "WARNING: Copying zombie object: %s/%s/%s", application_->c_str(),
              group_->c_str(), source.getSubnodeKey() ? source.getSubnodeKey() : "");
  if (subnode_key != nullptr) subnode_key_ = subnode_key;
}

ZJClientClass::~ZJClientClass() {
  GNX_TRACE_BLOCK();
  if (subnode_key_) GNX_TRACE(trace::kDetail, "We're a subnode");
  // The names and the metric list are shared with copies; the last owner frees them.
}

void ZJClientClass::readSettings() {
  GNX_TRACE_BLOCK();
  cache_ttl_ = static_cast<int32_t>(qfn::ReadSetting(settings::kCacheTimeToLive));
  bool set = false;
  refresh_interval_ = settings::groupRefreshInterval(group_->c_str(), &set);
  if (!set)
    GNX_TRACE(trace::kDetail,
              "GNX_%s_REFRESH_INTERVAL not set, attribute group %s will use default refresh interval, if one is set",
              group_->c_str(), group_->c_str());
}

void ZJClientClass::appendMetric(ListElement* metric) {
  MetricList& list = *metrics_;
  if (list.tail != nullptr) {
    list.tail->setNextElement(metric);
    metric->setPrevElement(list.tail);
  } else {
    list.head = metric;
  }
  list.tail = metric;
  ++list.count;
}

void ZJClientClass::setPureEventBased(bool flag) {
  GNX_TRACE_BLOCK();
  pure_event_ = flag;
  if (flag) GNX_TRACE(trace::kDetail, "Attribute group is pure event based.");
}

bool ZJClientClass::isExpired() {
  std::lock_guard<std::mutex> guard(mutex_);
  return clock_->now().seconds - statistics_.last_end.seconds >= cache_ttl_;
}

bool ZJClientClass::isOnThreadPoolQueue() {
  std::lock_guard<std::mutex> guard(mutex_);
  return queued_;
}

bool ZJClientClass::markOnThreadPoolQueue() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (queued_) return false;
  queued_ = true;
  return true;
}

void ZJClientClass::setOnThreadPoolQueue(bool flag) {
  std::lock_guard<std::mutex> guard(mutex_);
  queued_ = flag;
}

void ZJClientClass::holdForSample() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++sample_holds_;
}

void ZJClientClass::releaseSampleHold() {
  std::lock_guard<std::mutex> guard(mutex_);
  if (sample_holds_ > 0) --sample_holds_;
}

bool ZJClientClass::isInUse() {
  std::lock_guard<std::mutex> guard(mutex_);
  return queued_ || sample_holds_ > 0;
}

void ZJClientClass::incrementIntervalsSkipped() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++statistics_.intervals_skipped;
}

void ZJClientClass::incrementCacheHits() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++statistics_.cache_hits;
}

void ZJClientClass::incrementCacheMisses() {
  std::lock_guard<std::mutex> guard(mutex_);
  ++statistics_.cache_misses;
}

CollectionStatistics ZJClientClass::getCollectionStatistics() {
  std::lock_guard<std::mutex> guard(mutex_);
  return statistics_;
}

void ZJClientClass::updateStartTime() {
  std::lock_guard<std::mutex> guard(mutex_);
  statistics_.last_start = clock_->now();
}

void ZJClientClass::updateLastTime() {
  std::lock_guard<std::mutex> guard(mutex_);
  CollectionStatistics& s = statistics_;
  s.last_end = clock_->now();
  s.last_duration = (static_cast<double>(s.last_end.seconds) + s.last_end.nanoseconds / 1e9) -
                    (static_cast<double>(s.last_start.seconds) + s.last_start.nanoseconds / 1e9);
  s.average_duration = Utilities::computeRunningAverage(s.average_duration, s.last_duration, s.collections);
  ++s.collections;
}

void ZJClientClass::setLastCollectionTime(DpTime time) {
  std::lock_guard<std::mutex> guard(mutex_);
  statistics_.last_end = time;
}

int ZJClientClass::addDataToRequest(vexo* request, char* row, int32_t length) {
  auto* agent = dynamic_cast<GenericAgentBase*>(request);
  return agent != nullptr ? agent->AddData(row, length) : 0;
}

AttributeGroupMeta* ZJClientClass::getRequestMetadata(vexo* request) {
  auto* agent = dynamic_cast<GenericAgentBase*>(request);
  GenericAgentManager* manager = agent != nullptr ? agent->tableManager() : nullptr;
  return manager != nullptr ? manager->getMetadata() : nullptr;
}

void ZJClientClass::getTimeStamp(char* buffer) {
  int64_t seconds;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    seconds = statistics_.last_end.seconds;
  }
  formatTimeStamp(seconds, buffer);
}

// ---- row writers --------------------------------------------------------------------------

namespace {

// The length of a UTF-8 text cut to at most room bytes without splitting a character.
size_t utf8Cut(const char* text, size_t length, size_t room) {
  if (length <= room) return length;
  size_t n = room;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

void writeText(char* row, const AttributeDescription& a, const char* bytes, size_t n) {
  char* column = row + a.offset;
  size_t length = static_cast<size_t>(a.length);
  if (n > length) n = length;
  if (n > 0) std::memcpy(column, bytes, n);
  std::memset(column + n, ' ', length - n);
}

bool isStringType(int32_t type) { return type == 1 || type == 2; }

}  // namespace

void ZJClientClass::putString(char* row, const AttributeDescription& a, const UTF8String& value) {
  GNX_TRACE_BLOCK();
  if (a.offset == -1 || a.length <= 0) return;
  if (!isStringType(a.type))
    GNX_TRACE(trace::kError, "ERROR: Attribute is not of string type '%s' (%d)\n", a.name.c_str(), a.type);
  const char* bytes = value.getUTF8Value();
  size_t length = bytes != nullptr ? std::strlen(bytes) : 0;
  writeText(row, a, bytes, utf8Cut(bytes, length, static_cast<size_t>(a.length)));
}

void ZJClientClass::putString(char* row, const AttributeDescription& a, const char* text, bool convert) {
  GNX_TRACE_BLOCK();
  if (a.offset == -1 || a.length <= 0) return;
  if (!isStringType(a.type))
    GNX_TRACE(trace::kError, "ERROR: Attribute is not of string type '%s' (%d)\n", a.name.c_str(), a.type);
  size_t length = text != nullptr ? std::strlen(text) : 0;
  size_t n = length < static_cast<size_t>(a.length) ? length : static_cast<size_t>(a.length);
  // ASCII in a UTF-8 locale converts to itself.
  if (!convert || n == 0 || UTF8String::isOwnUTF8(text, n)) {
    writeText(row, a, text, n);
    return;
  }
  UTF8String converted;
  converted.initFromASCIIString(std::string(text, n).c_str());
  const char* bytes = converted.getUTF8Value();
  size_t produced = bytes != nullptr ? std::strlen(bytes) : 0;
  writeText(row, a, bytes, utf8Cut(bytes, produced, static_cast<size_t>(a.length)));
}

// The trace of putInt, under putInt's name as before it was inline.
void ZJClientClass::traceNotInt32(const AttributeDescription& a) {
  static RAS1_EPB RAS1__EPB_ = {"putInt", __FILE__, GNX_TRACE_COMPONENT, 0, 0};
  GNX_TRACE(trace::kError, "ERROR: Attribute is not of 32-bit integer type '%s' (%d)\n",
            a.name.c_str(), a.type);
}

void ZJClientClass::putInt64(char* row, const AttributeDescription& a, int64_t value) {
  GNX_TRACE_BLOCK();
  if (a.offset == -1) return;
  if (!(a.type == 0 || (a.type >= 3 && a.type <= 9)))
    GNX_TRACE(trace::kError, "ERROR: Attribute is not of a numeric type '%s' (%d)\n", a.name.c_str(), a.type);
  if (a.type >= 6 && a.type <= 9) writeNumber(row, a, value);
  else writeNumber(row, a, getIntFromLong(a, value));
}

int32_t ZJClientClass::getIntFromLong(const AttributeDescription& a, int64_t value) {
  GNX_TRACE_BLOCK();
  if (value > INT32_MAX) {
    GNX_TRACE(trace::kError, "Metric %s value %lld exceeds maximum for an integer", a.name.c_str(),
              static_cast<long long>(value));
    return INT32_MAX;
  }
  if (value < INT32_MIN) {
    GNX_TRACE(trace::kError, "Metric %s value %lld exceeds minimum for an integer", a.name.c_str(),
              static_cast<long long>(value));
    return INT32_MIN;
  }
  return static_cast<int32_t>(value);
}

// ---- performance-object enumerations --------------------------------------------------------

namespace {

struct EnumTable {
  std::mutex mutex;
  bool created = false;
  std::map<std::string, std::string> codes;
};

EnumTable& enums() {
  static EnumTable* table = new EnumTable();  // lives until the process ends
  return *table;
}

class PerfObjectEnumXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  PerfObjectEnumXMLConfigParser() : RegisteredXMLConfigParser("perf_object_enum_list") {}
  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "perf_object_enum") != 0) return;
    addPerfObjEnum(static_cast<const char*>(attributes.get("enumeration")),
                   static_cast<const char*>(attributes.get("error_code")));
  }
  void fatalError(const char* message) override {
    GNX_TRACE_BLOCK();
    GNX_TRACE(trace::kError, "Parse error found: %s", message);
  }
};

PerfObjectEnumXMLConfigParser perf_object_enum_parser;

}  // namespace

void addPerfObjEnum(const char* enumeration, const char* error_code) {
  GNX_TRACE_BLOCK();
  const char* e = enumeration != nullptr ? enumeration : "";
  const char* c = error_code != nullptr ? error_code : "";
  GNX_TRACE(trace::kDetail, "Adding perf obj enum - enum=%s, error_code=%s.", e, c);
  EnumTable& t = enums();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.created = true;
  t.codes[e] = c;
}

void clearPerfObjEnums() {
  EnumTable& t = enums();
  std::lock_guard<std::mutex> guard(t.mutex);
  t.codes.clear();
  t.created = false;
}

bool ZJClientClass::isAgentPerfObjEnum(const char* name) {
  GNX_TRACE_BLOCK();
  EnumTable& t = enums();
  std::lock_guard<std::mutex> guard(t.mutex);
  if (!t.created) {
    GNX_TRACE(trace::kError, "no perf obj enum hashtable. Can't look up  %s.", name ? name : "");
    return false;
  }
  GNX_TRACE(trace::kDetail, "looking for perf obj enum - enum=%s.", name ? name : "");
  return name != nullptr && t.codes.count(name) != 0;
}

// ---- the list of query classes ------------------------------------------------------------

ZJClientClassList::~ZJClientClassList() {
  while (head_ != nullptr) removeClientClass(head_);
}

void ZJClientClassList::addClientClass(ZJClientClass* q) {
  if (q == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  q->setNextElement(nullptr);
  q->setPrevElement(tail_);
  if (tail_ != nullptr) tail_->setNextElement(q);
  else head_ = q;
  tail_ = q;
  index_.put(q->getAttributeGroup(), q);
}

void ZJClientClassList::removeClientClass(ZJClientClass* q) {
  if (q == nullptr) return;
  std::lock_guard<std::mutex> guard(lock_);
  auto* prev = static_cast<ZJClientClass*>(q->getPrevElement());
  auto* next = static_cast<ZJClientClass*>(q->getNextElement());
  if (prev != nullptr) prev->setNextElement(next);
  else if (head_ == q) head_ = next;
  if (next != nullptr) next->setPrevElement(prev);
  else if (tail_ == q) tail_ = prev;
  q->setNextElement(nullptr);
  q->setPrevElement(nullptr);
  index_.remove(q->getAttributeGroup());
}

ZJClientClass* ZJClientClassList::getClientClass(const char* group) const {
  if (group == nullptr) return nullptr;
  std::lock_guard<std::mutex> guard(lock_);
  return static_cast<ZJClientClass*>(index_.get(group));
}

std::vector<ZJClientClass*> ZJClientClassList::snapshot() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<ZJClientClass*> classes;
  for (ListElement* e = head_; e != nullptr; e = e->getNextElement())
    classes.push_back(static_cast<ZJClientClass*>(e));
  return classes;
}

namespace {

struct GlobalQueryClasses {
  ZJClientClassList list;
  std::vector<std::unique_ptr<ZJClientClass>> owned;
};

GlobalQueryClasses& globals() {
  static GlobalQueryClasses* g = new GlobalQueryClasses();  // lives until the process ends
  return *g;
}

}  // namespace

ZJClientClassList& globalQueryClassList() { return globals().list; }

void adoptGlobalQueryClass(std::unique_ptr<ZJClientClass> query_class) {
  globals().list.addClientClass(query_class.get());
  globals().owned.push_back(std::move(query_class));
}

void deleteGlobalQueryClasses() {
  GlobalQueryClasses& g = globals();
  // All first: a receiver thread that one class started walks the whole list.
  for (auto& q : g.owned) q->stopReceiving();
  for (auto& q : g.owned) g.list.removeClientClass(q.get());
  g.owned.clear();
}

}  // namespace gnxhost
