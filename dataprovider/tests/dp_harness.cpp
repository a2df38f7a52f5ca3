/*
 * Runs table requests inside a test process so that a test can compare the rows a query class
 * produced, those handed to a request and those sent. load parses a definition and gives eligible
 * groups a table manager whose factory builds the requests; start then adds a request to one.
 * Sampling collects scripted rows, AddData notes them in the process-wide recorder, and sent
 * samples land in the shared RecordingServer. Both records are keyed by the identifier that start
 * issues. Call load before start; TearDown stops the requests before it clears the definition's
 * objects.
 */
#include "dp_harness.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "gnxhost_host/agent_loader.h"
#include "gnxhost_results/metric.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/trace.h"
#include "gnxhost_runtime/utf8_string.h"
#include "qgn/node.h"
#include "qgn/table_manager.h"
#include "qgn/timer.h"

namespace dptest {

using namespace gnxhost;

RecordingServer* DataProviderTest::server = nullptr;

namespace {
// start increments before use, so the first request is 1001 and 0 can mean that none was started.
// The counter is not reset between tests: the recorder and the server keep old entries, and fresh
// identifiers stop one test from reading another's rows.
std::atomic<uint32_t> next_request_id{1000};
}

RowRecorder& recorder() {
  static RowRecorder* r = new RowRecorder();  // requests may outlive a test's objects
  return *r;
}

// Copies under the lock, in arrival order, so the caller can walk the result while running
// requests keep adding rows.
std::vector<HandedRow> RowRecorder::rowsOf(uint32_t request) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::vector<HandedRow> out;
  for (const HandedRow& r : rows_)
    if (r.request == request) out.push_back(r);
  return out;
}

// Pairs values with metrics by position and stops at the shorter list: three values for five
// metrics give a row holding the first three metrics only.
std::unique_ptr<ResultInstance> ScriptedQueryClass::makeRow(const ScriptedRow& scripted) {
  auto row = std::make_unique<ResultInstance>(nullptr, getMetricCount());
  size_t i = 0;
  for (ListCursor c = getMetricCursor(); c.hasMoreElements() && i < scripted.values.size(); c.setToNext(), ++i) {
    auto* metric = static_cast<Metric*>(c.getCurrentElement());
    const Value& v = scripted.values[i];
    std::unique_ptr<ResultMetric> value;
    if (auto* p = std::get_if<int32_t>(&v)) value = std::make_unique<ResultMetric>(metric, *p);
    else if (auto* p = std::get_if<int64_t>(&v)) value = std::make_unique<ResultMetric>(metric, *p);
    else if (auto* p = std::get_if<uint64_t>(&v)) value = std::make_unique<ResultMetric>(metric, *p);
    else if (auto* p = std::get_if<double>(&v)) value = std::make_unique<ResultMetric>(metric, *p);
    else value = std::make_unique<ResultMetric>(metric, std::get<std::string>(v).c_str());
    row->addMetric(std::move(value));
  }
  return row;
}

// The mutex covers only the script and the counters. The rows are copied out first, so the hook
// and the row building run unlocked, and a hook may call push or collections on this object
// without deadlock.
void ScriptedQueryClass::internalCollectData(void* context) {
  std::vector<ScriptedRow> rows;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    ++collections_;
    if (record_text_contexts && context != nullptr)
      contexts_.emplace_back(static_cast<const char*>(context));
    if (!script_.empty()) {
      // With sets A and B pushed, next_ goes 0, 1, 2 and the collections serve A, B, B. A set C
      // pushed after that sits at index 2 and is served next. An empty script skips this and
      // yields no rows, though the collection is still counted.
      rows = script_[next_ < script_.size() ? next_ : script_.size() - 1];
      if (next_ < script_.size()) ++next_;
    }
  }
  if (during_collection) during_collection();
  for (const ScriptedRow& r : rows) addResultInstance(makeRow(r));
}

void* ScriptedQueryClass::getQueryReferences() {
  if (refers_to == nullptr) return nullptr;
  auto* refs = new PtrVector();
  refs->add(refers_to);
  return refs;
}

void ScriptedQueryClass::setRequestInfo(const char* id, std::unique_ptr<RequestInfo> info) {
  // A null pointer or another kind of RequestInfo fails the cast and is dropped. The list is
  // copied into both maps because info is destroyed on return; a repeated identifier overwrites
  // its earlier entry.
  auto* list = dynamic_cast<RequestInfoList*>(info.get());
  std::lock_guard<std::mutex> guard(mutex_);
  if (list != nullptr) request_info_[id] = request_info_seen_[id] = *list;
}

void ScriptedQueryClass::removeRequestInfo(const char* id) {
  std::lock_guard<std::mutex> guard(mutex_);
  // erase returns 0 or 1, so removing an unknown identifier, or the same one twice, does not raise
  // the count. request_info_seen_ keeps its entry.
  removed_ += static_cast<int>(request_info_.erase(id));
}

namespace {

// The test-only element: <test_query name="GROUP"> with metric children.
class ScriptedXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  // current_ is set only between the start and end of a test_query element, so a metric met
  // elsewhere is ignored. Ending the element moves the finished class to the global list and
  // leaves current_ empty.
  ScriptedXMLConfigParser() : RegisteredXMLConfigParser("test_query") {}
  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "test_query") == 0) {
      const char* group = static_cast<const char*>(attributes.get("name"));
      const char* type = static_cast<const char*>(attributes.get("object_type"));
      current_ = std::make_unique<ScriptedQueryClass>(getApplicationName(), group ? group : "",
                                                      type != nullptr ? std::atoi(type) : 99);
      if (getBooleanAttribute(attributes, "instance_name")) current_->setInstanceNameColumn(true);
      if (getBooleanAttribute(attributes, "no_timestamp")) current_->setTimestampColumn(false);
    } else if (std::strcmp(name, "metric") == 0 && current_) {
      auto* metric = new Metric();
      initializeMetric(metric, attributes);
      current_->addMetric(metric);
    }
  }
  void endElement(const char* name) override {
    if (std::strcmp(name, "test_query") == 0 && current_) adoptGlobalQueryClass(std::move(current_));
  }

 private:
  std::unique_ptr<ScriptedQueryClass> current_;
};

ScriptedXMLConfigParser scripted_parser;

}  // namespace

// Without a table manager, metadata or a ResultsManager as query class, the sample succeeds with
// nothing collected or sent. Otherwise collection comes first, so that the rows sent are current.
int HarnessRequest::TakeSample() {
  AttributeGroupMeta* meta = tableManager() ? tableManager()->getMetadata() : nullptr;
  auto* q = meta ? dynamic_cast<ResultsManager*>(meta->getQueryClass()) : nullptr;
  if (q == nullptr) return 0;
  q->collectDataIfNeeded(nullptr);
  q->sendDataToNovem(this, Novem_GetOriginnode());
  return 0;
}

int HarnessRequest::AddData(char* row, int32_t row_size) {
  // A demand request short-circuits the threshold check. Rejected rows are recorded too, with
  // inserted false, so a test can tell a filtered row from one that was never produced.
  bool inserted = _get_sampletype() == IntfDemand || CheckForException(row) != 0;
  if (inserted) InsertRow(row);
  recorder().add(HandedRow{TableName(), ProxyRequest(),
                           std::vector<uint8_t>(reinterpret_cast<uint8_t*>(row),
                                                reinterpret_cast<uint8_t*>(row) + row_size),
                           inserted});
  return 0;
}

int HarnessRequest::Dispatch() {
  recorder().noteDispatch(ProxyRequest());
  return vexo::Dispatch();
}

int RecordingServer::Sample(DataSample* sample, ContextInfo* context) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Counted even when the sample has no rows, which lets request() finish waiting on an empty
  // table.
  ++samples_[context->proxyRequestId];
  for (uint32_t i = 0; i < sample->rowCount; ++i) {
    // Rows lie back to back: with a rowSize of 100, row 2 starts at byte 200. Widening i first
    // keeps the offset from being computed in 32 bits.
    const auto* row = reinterpret_cast<const uint8_t*>(sample->rows) + static_cast<size_t>(i) * sample->rowSize;
    rows_[context->proxyRequestId].emplace_back(row, row + sample->rowSize);
  }
  return 0;
}

std::vector<std::vector<uint8_t>> RecordingServer::sentRows(uint32_t request) {
  std::lock_guard<std::mutex> guard(mutex_);
  // An identifier not seen before gets an empty entry here, so asking early gives no rows instead
  // of failing.
  return rows_[request];
}

int RecordingServer::samples(uint32_t request) {
  std::lock_guard<std::mutex> guard(mutex_);
  return samples_[request];
}

// Each entry holds the operator in bytes 0-1, low byte first (0x0102 becomes 02 01), the column
// from byte 2 and the value from byte 14. The buffer starts zeroed, so short texts are
// zero-padded; longer ones are cut at 12 and 64 characters. The caller owns the result.
Novem_PredicateArray* Thresholds(const std::vector<Threshold>& list) {
  std::vector<unsigned char> bytes(list.size() * NOVEM_PRED_ENTRY, 0);
  size_t i = 0;
  for (const Threshold& t : list) {
    unsigned char* e = bytes.data() + i++ * NOVEM_PRED_ENTRY;
    e[0] = static_cast<unsigned char>(t.oper);
    e[1] = static_cast<unsigned char>(t.oper >> 8);
    std::strncpy(reinterpret_cast<char*>(e + 2), t.column, 12);
    std::strncpy(reinterpret_cast<char*>(e + 14), t.value, 64);
  }
  return new Novem_PredicateArray(static_cast<int>(list.size()), bytes.data());
}

void DataProviderTest::SetUp() {
  // Done once per process: later tests reuse the installed server, while the clock below belongs
  // to each fixture and is set every time.
  if (server == nullptr) {
    server = new RecordingServer();  // outlives the timer thread
    RemoteManager::Install(server);
    Novem_SetOriginnode("Primary:DPHOST:XX");
    while (JQRA_enable_timer() > 0) {
    }
  }
  clock.set(1781618709);  // 16 June 2026 14:05:09 UTC
}

void DataProviderTest::TearDown() {
  // Requests still running are stopped before their tables go.
  for (auto& [id, m] : started_) {
    ContextInfo context{id, recorder().handle(id)};
    RemoteManager::Stop(&context);
  }
  for (auto& [id, m] : started_) {
    GenericAgentManager* table = m;
    EXPECT_TRUE(waitUntil([table] { return table->RequestsOnTable() == 0; })) << "request " << id;
  }
  started_.clear();
  deleteGlobalQueryClasses();
  clearAttributeGroupMetaTable();
  resetApplicationSettings();
  clearPerfObjEnums();
}

void DataProviderTest::load(const std::string& definition, RequestFactory factory) {
  ConfigXMLParser dispatcher;
  parseAgentDefinition(definition, &dispatcher);
  // A failed ASSERT leaves load only; the calling test carries on unless it checks for the failure
  // itself.
  ASSERT_EQ(dispatcher.fatalMessage(), "");
  // The status classes are built here, if the definition declares their groups, and linked with
  // their metadata in both directions. The raw pointer is taken before adoption moves q away.
  if (AttributeGroupMeta* status = getAttributeGroupMeta("Performance_Object_Status")) {
    auto q = std::make_unique<PerfObjectStatus>(getApplicationName(), "Performance_Object_Status", nullptr, status);
    status->setQueryClass(q.get());
    q->setAttributeGroupMeta(status);
    adoptGlobalQueryClass(std::move(q));
  }
  if (AttributeGroupMeta* pool_status = getAttributeGroupMeta("Thread_Pool_Status")) {
    auto q = std::make_unique<ThreadPoolStatus>(getApplicationName(), pool_status, thread_pool.get());
    pool_status->setQueryClass(q.get());
    q->setAttributeGroupMeta(pool_status);
    adoptGlobalQueryClass(std::move(q));
  }
  addTakeActionStatusClass();
  for (ListCursor c = globalQueryClassList().getClientClassCursor(); c.hasMoreElements(); c.setToNext()) {
    auto* q = static_cast<ZJClientClass*>(c.getCurrentElement());
    q->setClock(&clock);
    AttributeGroupMeta* meta = getAttributeGroupMeta(q->getAttributeGroup());
    // Classes without metadata, or whose group already has a table manager, get the test clock but
    // no new manager.
    if (meta == nullptr || meta->getTableManager() != nullptr) continue;
    if (meta->getQueryClass() == nullptr) meta->setQueryClass(q);
    q->setAttributeGroupMeta(meta);
    // factory is captured by value because requests are built after load has returned. Its result
    // is used at once, so a custom factory must not return null. Recording the handle here lets
    // TearDown stop custom requests as well.
    ASSERT_NE(newGenericAgent(
                  meta->getApplicationName(), meta->getTableName(), meta,
                  [factory](StartDetail d, ContextInfo* c, GenericAgentManager* m) -> vexo* {
                    vexo* r = factory ? factory(std::move(d), c, m)
                                      : new HarnessRequest(std::move(d), c, m);
                    recorder().setHandle(c->proxyRequestId, static_cast<uint32_t>(r->Handle()));
                    return r;
                  }),
              nullptr);
  }
}

ScriptedQueryClass* DataProviderTest::scripted(const char* group) {
  // Gives null both for an unknown group and for one served by another kind of class.
  return dynamic_cast<ScriptedQueryClass*>(globalQueryClassList().getClientClass(group));
}

GenericAgentManager* DataProviderTest::manager(const char* group) {
  AttributeGroupMeta* meta = getAttributeGroupMeta(group);
  return meta ? meta->getTableManager() : nullptr;
}

uint32_t DataProviderTest::start(const char* group, _IntfSampleType type,
                                 const std::vector<Threshold>& thresholds,
                                 const char* instructions) {
  GenericAgentManager* m = manager(group);
  EXPECT_NE(m, nullptr) << group;
  if (m == nullptr) return 0;
  StartDetail d;
  d.detail.sampleType = type;
  d.detail.interval = 1000;
  std::strncpy(d.detail.situationName, "DP_SIT", sizeof(d.detail.situationName) - 1);
  d.instructions = std::make_unique<char[]>(std::strlen(instructions) + 1);
  std::memcpy(d.instructions.get(), instructions, std::strlen(instructions) + 1);
  // No thresholds means a null predicate, not an array of zero entries.
  d.predicate.reset(thresholds.size() ? Thresholds(thresholds) : nullptr);
  uint32_t id = ++next_request_id;
  // Noted before AddRequest, so TearDown also covers a request whose start reported an error.
  started_.emplace_back(id, m);
  ContextInfo context{id, 0};
  EXPECT_EQ(m->AddRequest(std::move(d), &context), 0) << group;
  return id;
}

uint32_t DataProviderTest::request(const char* group, _IntfSampleType type,
                                   const std::vector<Threshold>& thresholds) {
  uint32_t id = start(group, type, thresholds);
  // A time-out fails the test but does not end it; the identifier is still returned.
  EXPECT_TRUE(waitUntil([&] { return server->samples(id) > 0; })) << group;
  return id;
}

// Measures real time, unaffected by ManualClock. The last check after the deadline catches a
// condition met during the final sleep, and means done runs even when seconds is 0.
bool DataProviderTest::waitUntil(const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

std::vector<std::vector<uint8_t>> DataProviderTest::handed(uint32_t request) {
  std::vector<std::vector<uint8_t>> out;
  for (const HandedRow& r : recorder().rowsOf(request)) out.push_back(r.bytes);
  return out;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Separators go before a byte, never after the last: bytes 0a and ff give "0a ff", and a 17th
    // byte starts a second line.
    if (i && i % 16 == 0) out += '\n';
    else if (i) out += ' ';
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

}  // namespace dptest
