/*
 * Holds the rows an agent sends over RPC until an exporter fetches them, and ends requests that
 * stall. Each source lives behind a reference-counted resource handle: Done() gives up the
 * creation's hold, and the object is deleted when the last use is dropped. Buffers arrive through
 * storeData(), in memory or in a temporary file; driveExport() then has the exporter read them
 * back row by row and posts the result to the agent. A class-wide record list, guarded by one pool
 * lock, counts requests and bytes per host. That lock must not be held while a handle is dropped,
 * because the destructor takes it.
 */
#include "qysware/rpc_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <mutex>

#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qfn/res1.h"
#include "qfn/settings.h"
#include "qys/schema.h"
#include "qys/settings.h"
#include "qys/timer.h"
#include "qysdb/clock.h"
#include "qysware/export_stubs.h"
#include "qysware/self_statistics.h"

namespace {

const qfn::IntSetting kMaxOpenRequests{"QYS_MAX_OPEN_REQUESTS", 1000, 1, 1000000,
                                       "export requests created and not yet queued, in all"};
const qfn::IntSetting kMaxRequestBytes{"QYS_MAX_REQUEST_BYTES", 64ll << 20, 1, 1ll << 40,
                                       "row bytes one export request may hold"};
const qfn::IntSetting kMaxHeldBytes{"QYS_MAX_HELD_BYTES", 1ll << 30, 1, 1ll << 42,
                                    "row bytes every open request holds, in all"};
const qfn::IntSetting kRequestIdleSeconds{
    "QYS_REQUEST_IDLE_SECONDS", 180, 1, 86400,
    "seconds a request may wait for its next buffer before it is ended"};
const qfn::TextSetting kUseTempFile{"QYS_USETEMPFILE", nullptr,
                                    "Y or YES: received rows wait in temporary files"};
const qfn::TextSetting kTempDirectory{"TEMP", ".", "folder of the temporary files"};

constexpr size_t kMaxTempPath = 259;

// One record per live source, found by handle. It holds a copy of the host and no pointer to the
// source, so a sweep can read it without keeping the source alive. It stays until the destructor
// removes it, even after the request stops counting as open.
struct CleanUpRecord {
  uint32_t handle;
  time_t created;
  // Once set it is not cleared, so later sweeps look at the source again.
  bool candidate;
  std::string host;
  time_t lastReceived;  // creation or the latest buffer
  bool open;            // created and not yet queued or done
};

// The class-wide state: the resource class, the clean-up list and its pool lock, the
// counts of requests not yet queued.
struct SourceClass {
  RES1_Class cls = 0;
  // Guards the list and all the counts below. It is not recursive.
  std::mutex pool;
  std::list<CleanUpRecord> garbageCleanUpAnchor;
  int64_t open = 0;
  // The values add up to open. A host's entry is erased when its last open request leaves, so
  // hosts seen once do not pile up.
  std::map<std::string, int64_t> openByHost;
  int64_t heldBytes = 0;
  std::map<std::string, int64_t> heldBytesByHost;
  uint32_t timer = 0;
  uint32_t idleTimer = 0;
};

SourceClass& Class() {
  // Never deleted, so a source destroyed late in the process still finds the lock and the list.
  static SourceClass* state = new SourceClass;  // lives until the process ends
  return *state;
}

void InitializeClass() {
  static std::once_flag once;
  // The resource class has to exist before the first handle is created, which is why the
  // constructor calls this early. If registration fails, the class handle stays 0 and the trace
  // says that exports will fail.
  std::call_once(once, [] {
    RAS1_DECLARE("QYS");
    SourceClass& c = Class();
    static const char kName[] = "JQRPCSource";
    if (int st = RES1_Register(&c.cls, &JQRPCSource::DestroyRequest, kName, sizeof kName - 1)) {
      c.cls = 0;
      RAS1_TRACE(RAS1_ERROR, "Unable to create class handle, status (%d). Exports will fail!", st);
    } else {
      RAS1_TRACE(RAS1_DETAIL, "JQRPCSource class RES1 handle (%u)", c.cls);
    }
    if (TheGlobalParms == nullptr) initGlobalParms();
    int32_t wait = TheGlobalParms != nullptr ? TheGlobalParms->getCleanupWait() : 3600;
    // A missing or negative interval means an hour, and short ones are raised to half an hour: 0
    // gives 3600 seconds, 60 gives 1800, and 7200 stays as it is.
    if (wait <= 0) wait = 3600;
    if (wait < 1800) wait = 1800;
    if (TheTimerManager == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Error: TheTimerManager pointer is NULL! Unable to access timer.");
      return;
    }
    if (int st = addTimer(&JQRPCSource::cleanup_EVT_handler, wait, 0, nullptr, 0x80000000u,
                          "Orphaned JQRPCSource Handles", &c.timer))
      RAS1_TRACE(RAS1_ERROR, "addTimer returned error %d", st);
    else
      RAS1_TRACE(RAS1_DETAIL, "Added garbage cleanup timer handle %u, interval %d", c.timer, wait);
    // The limit also serves as the sweep interval, so a silent request can last almost twice as
    // long. With 180 seconds, one that received its last buffer 1 second after a sweep shows 179
    // at the next and is ended at the one after, at 359.
    const int32_t idle = static_cast<int32_t>(qfn::ReadSetting(kRequestIdleSeconds));
    if (int st = addTimer([](void*) { JQRPCSource::AgeIdleRequests(); }, idle, 0, nullptr,
                          0x80000000u, "Idle JQRPCSource Requests", &c.idleTimer))
      RAS1_TRACE(RAS1_ERROR, "addTimer returned error %d", st);
  });
}

bool TempFileMode() {
  const char* v = qfn::ReadSetting(kUseTempFile);
  return v != nullptr && (strcasecmp(v, "Y") == 0 || strcasecmp(v, "YES") == 0);
}

int32_t StatusTimeout() {
  int32_t t = TheGlobalParms != nullptr ? TheGlobalParms->getServerStatusTimeout() : 600;
  return t < 600 ? 600 : t;
}

std::string NumericHost(const uint8_t* address, uint32_t length) {
  char name[100] = {};
  uint32_t nameLength = sizeof name - 1, port = 0;
  status__t st = 0;
  socket__to_numeric_name(address, length, name, &nameLength, &port, &st);
  if (st != 0) return std::string();
  // The length is capped and the text scanned for a NUL, so the result is right whether or not the
  // runtime counts or writes a terminator.
  return std::string(name, strnlen(name, std::min<size_t>(nameLength, sizeof name - 1)));
}

const char* OrNull(const std::string& s) { return s.empty() ? "NULL" : s.c_str(); }

}  // namespace

QYSRequestBounds QYSReadRequestBounds() {
  return {qfn::ReadSetting(kMaxOpenRequests), qfn::ReadSetting(kMaxRequestBytes),
          qfn::ReadSetting(kMaxHeldBytes), qfn::ReadSetting(kRequestIdleSeconds)};
}

JQRPCSource::JQRPCSource(JQExporterParameters* parameters, JQDataExporter* exporter, int32_t format,
                         int16_t rowSize, uint32_t clientHandle, const char* appl,
                         const char* object, const char* table, const char* notifySocket,
                         const char*, const char* originnode, handle_t binding)
    : JQDataSource(parameters), rowSize_(rowSize), clientHandle_(clientHandle) {
  RAS1_DECLARE("QYS");
  // Must come before addToGarbageCleanUp(), which creates the handle in the resource class.
  InitializeClass();
  exporter_ = exporter;
  format_ = format;
  if (notifySocket != nullptr && *notifySocket != '\0') {
    notifySocket_ = notifySocket;
    RAS1_TRACE(RAS1_DETAIL, "NotifySocket=<%s>", notifySocket);
  }
  if (originnode != nullptr && *originnode != '\0') setOriginnode(originnode);
  specifyConnectionParameters(object, appl, table);
  if (binding != nullptr) {
    status__t st = 0;
    callerLength_ = sizeof callerAddress_;
    rpc__inq_binding(binding, callerAddress_, &callerLength_, &st);
    if (st != 0 || callerLength_ > sizeof callerAddress_) {
      RAS1_TRACE(RAS1_ERROR, "Can't get true client address, rpc__inq_binding returned error %.08X",
                 st);
      // A length of 0 marks the address as unknown for all later uses: the creator's name, the
      // caller check and the status post.
      callerLength_ = 0;
    } else {
      callerHost_ = NumericHost(callerAddress_, callerLength_);
    }
  }
  // Done last, because the record and the counts are keyed by callerHost_. That name must not
  // change afterwards, or the counts would be taken from another host's entry. Callers without a
  // known address share the entry of the empty name.
  if (addToGarbageCleanUp() != 0)
    RAS1_TRACE(RAS1_ERROR, "Could not add an element to the Garbage Clean up list.");
}

JQXCode JQRPCSource::addToGarbageCleanUp() {
  RAS1_DECLARE("QYS");
  SourceClass& c = Class();
  // On failure nothing has been counted or listed yet, and handle 0 is refused by
  // UseJQRPCSourceHandle().
  if (int st = RES1_Create(&handle_, c.cls, 0, this)) {
    handle_ = 0;
    RAS1_TRACE(RAS1_ERROR, "Unable to create object handle, status (%d). Exports will fail!", st);
    return JQX_NoMemory;
  }
  RAS1_TRACE(RAS1_DETAIL, "RES1 Create object handle (%u)", handle_);
  {
    std::lock_guard<std::mutex> hold(c.pool);
    const time_t now = JQProxyNow();
    c.garbageCleanUpAnchor.push_back({handle_, now, false, callerHost_, now, true});
    ++c.open;
    ++c.openByHost[callerHost_];
    counted_ = true;
  }
  if (TheSelfStatistics != nullptr)
    static_cast<RevOduZud*>(TheSelfStatistics)->updateRPCSourceStatistics(0);
  return 0;
}

// May be called more than once: counted_ is tested and cleared under the pool lock, so Done() and
// the destructor together lower the counts by one. The record stays in the list, marked as no
// longer open.
void JQRPCSource::leaveOpenCount() {
  SourceClass& c = Class();
  std::lock_guard<std::mutex> hold(c.pool);
  if (!counted_) return;
  counted_ = false;
  --c.open;
  auto it = c.openByHost.find(callerHost_);
  if (it != c.openByHost.end() && --it->second <= 0) c.openByHost.erase(it);
  for (CleanUpRecord& r : c.garbageCleanUpAnchor)
    if (r.handle == handle_) r.open = false;
}

// Checks and books the bytes in one hold of the lock, so two calls cannot both take the last free
// space. It does not change heldBytes_; the caller adds the length after success, and
// releaseBytes() later gives back exactly that total.
bool JQRPCSource::reserveBytes(uint64_t length) {
  const QYSRequestBounds bounds = QYSReadRequestBounds();
  // One host may hold a tenth of the overall bound. With the defaults that is 107374182 bytes,
  // enough for one full request of 67108864 and 40265318 bytes more.
  const int64_t perHost = std::max<int64_t>(1, bounds.maxHeldBytes / 10);
  SourceClass& c = Class();
  std::lock_guard<std::mutex> hold(c.pool);
  int64_t& host = c.heldBytesByHost[callerHost_];
  const auto bytes = static_cast<int64_t>(length);
  if (heldBytes_ + length > static_cast<uint64_t>(bounds.maxRequestBytes) ||
      c.heldBytes + bytes > bounds.maxHeldBytes || host + bytes > perHost) {
    // Looking the host up by index has created an entry of 0 if there was none, and a refusal must
    // not leave it behind.
    if (host == 0) c.heldBytesByHost.erase(callerHost_);
    return false;
  }
  c.heldBytes += bytes;
  host += bytes;
  // Only an accepted buffer counts as activity, so a request whose buffers are refused goes on
  // ageing.
  const time_t now = JQProxyNow();
  for (CleanUpRecord& r : c.garbageCleanUpAnchor)
    if (r.handle == handle_) r.lastReceived = now;
  return true;
}

void JQRPCSource::releaseBytes() {
  if (heldBytes_ == 0) return;
  SourceClass& c = Class();
  std::lock_guard<std::mutex> hold(c.pool);
  c.heldBytes -= static_cast<int64_t>(heldBytes_);
  auto it = c.heldBytesByHost.find(callerHost_);
  if (it != c.heldBytesByHost.end() && (it->second -= static_cast<int64_t>(heldBytes_)) <= 0)
    c.heldBytesByHost.erase(it);
  // Cleared so that a second call gives nothing back twice.
  heldBytes_ = 0;
}

int64_t JQRPCSource::HeldBytes() {
  SourceClass& c = Class();
  std::lock_guard<std::mutex> hold(c.pool);
  return c.heldBytes;
}

// Names the open request that has waited longest on the busiest host, or 0 if nothing should give
// way. It only returns a handle and takes no use, so the source may be gone by the time the caller
// looks it up.
uint32_t JQRPCSource::EvictionCandidate(const std::string& host) {
  SourceClass& c = Class();
  std::lock_guard<std::mutex> hold(c.pool);
  auto busiest = std::max_element(c.openByHost.begin(), c.openByHost.end(),
                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  if (busiest == c.openByHost.end()) return 0;
  auto own = c.openByHost.find(host);
  // A host cannot push out others while it has as many open requests as the busiest one. With 5
  // for A and 3 for B, a call for B finds A's idlest request, and a call for A gets 0.
  if (busiest->second <= (own == c.openByHost.end() ? 0 : own->second)) return 0;
  const CleanUpRecord* idlest = nullptr;
  for (const CleanUpRecord& r : c.garbageCleanUpAnchor)
    if (r.open && r.host == busiest->first &&
        (idlest == nullptr || r.lastReceived < idlest->lastReceived))
      idlest = &r;
  return idlest != nullptr ? idlest->handle : 0;
}

void JQRPCSource::AgeIdleRequests() {
  RAS1_DECLARE("QYS");
  const time_t now = JQProxyNow();
  const int64_t idle = qfn::ReadSetting(kRequestIdleSeconds);
  SourceClass& c = Class();
  // Handles are collected first and resolved later. A source that ends in between just fails the
  // lookup and is passed over.
  std::vector<uint32_t> idleOnes;
  {
    std::lock_guard<std::mutex> hold(c.pool);
    for (const CleanUpRecord& r : c.garbageCleanUpAnchor)
      if (r.open && now - r.lastReceived >= idle) idleOnes.push_back(r.handle);
  }
  // Uses are taken and dropped with the pool lock released: the destructor takes it.
  for (uint32_t handle : idleOnes) {
    JQRPCSource* source = UseJQRPCSourceHandle(handle);
    if (source == nullptr) continue;
    // Checked again on the live source, since the last buffer may have arrived after the lock was
    // released. Such a request has all its rows and is left to the exporter.
    if (!source->lastBufferReceived()) {
      RAS1_TRACE(RAS1_FLOW, "Request (%u) of %s received nothing for %lld seconds: ended", handle,
                 OrNull(source->callerHost()), static_cast<long long>(idle));
      source->Done();
      if (TheSelfStatistics != nullptr)
        static_cast<RevOduZud*>(TheSelfStatistics)->updateRPCSourceStatistics(2);
    }
    // Done() has given up only the creation's hold. The use taken above keeps the object valid
    // until this drop, which may delete it.
    source->DropHandle();
  }
}

int64_t JQRPCSource::OpenRequests() {
  SourceClass& c = Class();
  std::lock_guard<std::mutex> hold(c.pool);
  return c.open;
}

int64_t JQRPCSource::OpenRequests(const std::string& host) {
  SourceClass& c = Class();
  std::lock_guard<std::mutex> hold(c.pool);
  auto it = c.openByHost.find(host);
  return it == c.openByHost.end() ? 0 : it->second;
}

namespace {

// The caller's socket address of call h; length 0 without one.
uint32_t CallerAddress(handle_t h, uint8_t (&address)[104]) {
  if (h == nullptr) return 0;
  uint32_t length = sizeof address;
  status__t st = 0;
  rpc__inq_binding(h, address, &length, &st);
  // An address reported as longer than the buffer is treated as none at all, so no caller reads
  // past the array.
  return st != 0 || length > sizeof address ? 0 : length;
}

}  // namespace

std::string JQRPCSource::creatorName() const { return AddressName(callerAddress_, callerLength_); }

std::string JQRPCSource::CallerName(handle_t h) {
  uint8_t address[104] = {};
  uint32_t length = CallerAddress(h, address);
  return AddressName(address, length);
}

std::string JQRPCSource::AddressName(const uint8_t* address, uint32_t length) {
  if (length == 0) return "an unknown caller";
  char name[100] = {};
  uint32_t nameLength = sizeof name - 1, port = 0;
  status__t st = 0;
  socket__to_numeric_name(address, length, name, &nameLength, &port, &st);
  if (st != 0) return "an unknown caller";
  return std::string(name, strnlen(name, std::min<size_t>(nameLength, sizeof name - 1))) + "[" +
         std::to_string(port) + "]";
}

bool JQRPCSource::isCreator(handle_t h, const QYSActivity& activity) const {
  // The creator's host, and its activity (a random identifier of its own) or its port: an
  // agent's runtime sends one export's calls on another of its sockets or from another
  // thread (another activity), never both at once in what it keeps of the export.
  uint8_t address[104] = {};
  uint32_t length = CallerAddress(h, address);
  // The host is compared first, so an equal port or activity alone does not identify the creator.
  if (length == 0 ? !callerHost_.empty() : NumericHost(address, length) != callerHost_)
    return false;
  status__t st = 0;
  const uint32_t port = length == 0 ? 0 : socket__inq_port(address, length, &st);
  const uint32_t creatorPort =
      callerLength_ == 0 ? 0 : socket__inq_port(callerAddress_, callerLength_, &st);
  return activity == creatorActivity_ || (st == 0 && port == creatorPort);
}

std::string JQRPCSource::CallerHost(handle_t h) {
  uint8_t address[104] = {};
  uint32_t length = CallerAddress(h, address);
  return length == 0 ? std::string() : NumericHost(address, length);
}

JQRPCSource::~JQRPCSource() {
  RAS1_DECLARE("QYS");
  // These two calls take the pool lock themselves and therefore have to finish before the block
  // below locks it.
  leaveOpenCount();
  releaseBytes();
  SourceClass& c = Class();
  bool removed = false;
  {
    std::lock_guard<std::mutex> hold(c.pool);
    int n = 0;
    for (auto it = c.garbageCleanUpAnchor.begin(); it != c.garbageCleanUpAnchor.end(); ++it) {
      ++n;
      if (it->handle == handle_) {
        RAS1_TRACE(RAS1_DETAIL,
                   "RPCSource record #%d is a candidate to be deleted in the garbage cleanup list",
                   n);
        c.garbageCleanUpAnchor.erase(it);
        removed = true;
        break;
      }
    }
  }
  if (removed && TheSelfStatistics != nullptr)
    static_cast<RevOduZud*>(TheSelfStatistics)->updateRPCSourceStatistics(1);
  if (temp_ != nullptr) std::fclose(temp_);
  // Removes the file of a request that ended without close(), for instance one ended by a sweep.
  // After close() the path is empty and there is nothing to delete.
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  delete schema_;
  schema_ = nullptr;
}

bool JQRPCSource::isDone() const {
  // The lock is not usable through a const object, hence the cast. The state itself is only read.
  auto* self = const_cast<JQRPCSource*>(this);
  self->JQExporterBase::lock_.lock();
  bool done = (state_ & kQYSSourceDone) != 0;
  self->JQExporterBase::lock_.unlock();
  return done;
}

void JQRPCSource::setQueueTime(time_t when) { setTimes(when, getSecondTime()); }

JQXCode JQRPCSource::initInstance() {
  // Without a temporary file temp_ stays null, and storeData() keeps the rows in memory.
  if (!TempFileMode() || object_.empty()) return 0;
  const char* dir = qfn::ReadSetting(kTempDirectory);
  std::string path = dir != nullptr && *dir != '\0' ? dir : ".";
  if (path.back() != '/') path += '/';
  char stamp[17] = {};
  JQExporterBase::genTimestamp2(std::time(nullptr), stamp);
  // Our own name: the agent's object name never forms a path.
  path += "qysrpc" + std::to_string(handle_) + "_" + std::string(stamp, 16);
  if (path.size() > kMaxTempPath)
    return setError(63, JQX_Error, "initInstance", __LINE__, "Temporary File Open Error");
  // O_EXCL makes the call fail if the name already exists, so another file or a link is never
  // opened in its place. The mode leaves access to the owner alone.
  int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0 || (temp_ = ::fdopen(fd, "wb")) == nullptr) {
    if (fd >= 0) ::close(fd);
    return setError(63, JQX_Error, "initInstance", __LINE__, "Temporary File Open Error");
  }
  // Set only after the file has been opened, so the destructor cannot delete a file this request
  // did not create.
  tempPath_ = path;
  std::printf("Temp file %s opened\n", path.c_str());
  return 0;
}

JQXCode JQRPCSource::describeColumns(QYSCreateLevel level,
                                     const std::vector<QYSProperty>& properties) {
  if (level == QYSCreateLevel::V101) protocolLevel_ = 101;
  if (level == QYSCreateLevel::V610) protocolLevel_ = 610;
  if (schema_ != nullptr) return 0;
  if (properties.empty() || rowSize_ <= 0) return JQX_SchemaFormatError;
  uint32_t offset = 0;
  for (const QYSProperty& p : properties) {
    // The columns are checked in full before a schema is made. With rows of 100 bytes, columns of
    // 40 and 60 fit, while 40 and 61 are refused, as is any column of length 0. Columns may also
    // end short of the row's end.
    offset += p.datalen;
    if (p.datalen == 0 || offset > static_cast<uint32_t>(rowSize_)) return JQX_SchemaFormatError;
  }
  if (level == QYSCreateLevel::V610)
    schema_ = new ColumnSchema(format_, getApplName(), getTableName(), getObjectName());
  else
    schema_ = new ColumnSchema(format_, nullptr, nullptr, getObjectName());
  offset = 0;
  for (const QYSProperty& p : properties) {
    bool v610 = level == QYSCreateLevel::V610;
    // The oldest level passes 0 for scale and precision whatever the properties hold, and only the
    // newest passes application, table and column names.
    bool scaled = level != QYSCreateLevel::V100;
    if (JQXCode st = schema_->describeProperty(
            0, static_cast<int16_t>(p.dsDType), 0, getObjectName(), p.property.c_str(),
            v610 ? getApplName() : nullptr, v610 ? getTableName() : nullptr,
            v610 ? p.column.c_str() : nullptr, static_cast<int16_t>(p.datalen),
            scaled ? static_cast<int16_t>(p.scale) : 0, scaled ? static_cast<int16_t>(p.prec) : 0,
            static_cast<int16_t>(offset)))
      return st;
    offset += p.datalen;
  }
  columnTypes_.clear();
  for (const QYSProperty& p : properties) columnTypes_.push_back({p.dsDType, p.datalen});
  // The schema is bound to this storage, and fetch() copies each row into it. Resizing the vector
  // after the binding would leave the schema with a stale address.
  fetchBuffer_.assign(static_cast<size_t>(rowSize_), 0);
  return schema_->bindInputColumns(fetchBuffer_.data());
}

JQXCode JQRPCSource::checkCompat(std::string* objectName, std::string* tableName) {
  if (schema_ == nullptr) return 0;
  return schema_->checkDownLevelExporter(objectName, tableName);
}

JQXCode JQRPCSource::storeData(const uint8_t* data, uint32_t length, uint32_t rowCount, bool last) {
  // The product is formed in 64 bits, since 32 could wrap: 200000 rows of 32767 bytes come to
  // 6553400000. A buffer whose length is not exactly rows times row size is refused before
  // anything is booked.
  if (rowSize_ <= 0 || static_cast<uint64_t>(rowCount) * static_cast<uint64_t>(rowSize_) != length)
    return JQX_ParmDataLengthError;
  // Within the request's bound, every open request's in all and its host's share.
  if (!reserveBytes(length)) return JQX_NoMemory;
  setRowCount(static_cast<int32_t>(rowCount));
  if (TheSelfStatistics != nullptr)
    static_cast<RevOduZud*>(TheSelfStatistics)->addTotalRowsSent(static_cast<int32_t>(rowCount));
  // Follows the successful reservation at once, so that a failed write below is still given back
  // by the destructor. Rows in a temporary file count against the bounds as well.
  heldBytes_ += length;
  if (temp_ != nullptr) {
    if (length > 0 && std::fwrite(data, 1, length, temp_) != length)
      return setError(63, JQX_Error, "storeData", __LINE__, "Temporary File Write Error");
  } else if (rowCount > 0) {
    // Row counts above 16 bits are kept in buffers of at most 65535 rows each.
    uint32_t left = rowCount;
    // 70000 rows of 100 bytes become one buffer of 65535 rows and one of 4465, each with its own
    // copy of the data.
    const uint8_t* at = data;
    while (left > 0) {
      uint16_t rows = static_cast<uint16_t>(std::min<uint32_t>(left, 0xFFFF));
      size_t bytes = static_cast<size_t>(rows) * static_cast<size_t>(rowSize_);
      buffers_.push_back({rows, std::vector<uint8_t>(at, at + bytes)});
      at += bytes;
      left -= rows;
    }
  }
  // Set only once the rows are stored. From then on the two sweeps leave the request alone.
  if (last) state_ |= kQYSSourceLastBuffer;
  return 0;
}

// Puts reading back to the first row. In file mode it opens the file anew for reading, so the
// stream used for writing must be closed before; driveExport() does that.
JQXCode JQRPCSource::open(ColumnSchema** schema) {
  if (schema != nullptr) *schema = schema_;
  current_ = 0;
  fetchedInBuffer_ = 0;
  started_ = false;
  if (!tempPath_.empty()) {
    temp_ = qfn::OpenRegularStream(tempPath_);
    if (temp_ == nullptr)
      return setError(63, JQX_Error, "open", __LINE__, "Temporary File Open Error");
  }
  return 0;
}

JQXCode JQRPCSource::fetch() {
  // The buffer is empty until describeColumns() has run, and without a row layout there is nothing
  // to deliver.
  if (fetchBuffer_.empty()) return JQX_EndOfData;
  if (!tempPath_.empty()) {
    if (temp_ == nullptr ||
        std::fread(fetchBuffer_.data(), 1, fetchBuffer_.size(), temp_) != fetchBuffer_.size())
      return JQX_EndOfData;
    return 0;
  }
  if (!started_) {
    started_ = true;
    current_ = 0;
    fetchedInBuffer_ = 0;
  } else if (current_ < buffers_.size() && fetchedInBuffer_ >= buffers_[current_].rows) {
    ++current_;
    fetchedInBuffer_ = 0;
  }
  // At the end current_ stays past the last buffer, so further calls keep returning the end of
  // data.
  if (current_ >= buffers_.size() || buffers_[current_].rows < 1) return JQX_EndOfData;
  const Buffer& b = buffers_[current_];
  std::memcpy(fetchBuffer_.data(), b.data.data() + static_cast<size_t>(fetchedInBuffer_) * rowSize_,
              fetchBuffer_.size());
  ++fetchedInBuffer_;
  return 0;
}

JQXCode JQRPCSource::close(JQXCode) {
  RAS1_DECLARE("QYS");
  if (temp_ != nullptr) {
    std::fclose(temp_);
    temp_ = nullptr;
  }
  if (!tempPath_.empty()) {
    if (::unlink(tempPath_.c_str()) != 0)
      RAS1_TRACE(RAS1_ERROR, "Error (%d) attempting to delete temp file %s", errno,
                 tempPath_.c_str());
    // Keeps the destructor from trying to delete the file a second time.
    tempPath_.clear();
  }
  return 0;
}

void JQRPCSource::dumpFetchBuffer() {
  RAS1_DECLARE("QYS");
  if (fetchBuffer_.empty())
    RAS1_TRACE(RAS1_DETAIL, "Unable to dump fetch buffer contents");
  else
    RAS1_TRACE(RAS1_DETAIL, "Fetch buffer, rowsFetched: %u", fetchedInBuffer_);
}

JQXCode JQRPCSource::startExport() {
  driveExport();
  return 0;
}

JQXCode JQRPCSource::driveExport() {
  // Closing flushes the rows to the file before they are read, and open() would otherwise
  // overwrite the only pointer to this stream.
  if (temp_ != nullptr) {
    std::fclose(temp_);
    temp_ = nullptr;
  }
  int32_t rows = 0;
  // Rows over RPC are always fixed-layout records; the history client sends no format of
  // its own (0), which the exporter would refuse.
  int32_t format = format_ == QYS_FORMAT_DISPLAY ? format_ : QYS_FORMAT_BINARY;
  JQXCode status = exporter_ != nullptr ? exporter_->driveExport(this, format, &rows)
                                        : static_cast<JQXCode>(JQX_InternalError);
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW, "Export of \"%s\" for %s ended with status %u, %d rows", getObjectName(),
             getOriginnode(), status, rows);
  // The export's own status goes to the agent as an argument. What this method returns is the
  // outcome of the post, or 0 if no notify socket was named.
  return postStatus(status);
}

JQXCode JQRPCSource::postStatus(JQXCode status) {
  RAS1_DECLARE("QYS");
  if (notifySocket_.empty()) return 0;
  RAS1_TRACE(RAS1_DETAIL, "Current NotifySocket=\"%s\"", notifySocket_.c_str());
  // The post goes to the host the create came from, at the port the agent named.
  uint8_t named[104] = {};
  uint32_t namedLength = sizeof named;
  status__t st = 0;
  socket__from_name(0, notifySocket_.c_str(), static_cast<uint32_t>(notifySocket_.size()), 0, named,
                    &namedLength, &st);
  uint32_t port = 0;
  if (st == 0) port = socket__inq_port(named, namedLength, &st);
  uint8_t target[104] = {};
  uint32_t targetLength = callerLength_;
  if (st == 0 && callerLength_ == 0) st = 0x1C010003;  // no caller address to post to
  if (st == 0) {
    // Only the port is taken from the agent's text. Given a creator at host A and a notify socket
    // naming host B with port 5000, the post goes to A at port 5000.
    std::memcpy(target, callerAddress_, callerLength_);
    socket__set_port(target, &targetLength, port, &st);
  }
  handle_t h = nullptr;
  if (st == 0) h = rpc__bind(&uuid__nil, target, targetLength, &st);
  if (st != 0) {
    RAS1_TRACE(RAS1_ERROR, "Can't bind to client socket, status %.08X for notify socket \"%s\"", st,
               notifySocket_.c_str());
    return setError(JQX_RPCError, JQX_Error, "bindNotifyServer", __LINE__,
                    "Can't post status to node");
  }
  // A silent agent holds the worker for one short call time-out only.
  status__t ignored = 0;
  rpc__set_short_timeout(h, 1, &ignored);
  RAS1_TRACE(RAS1_DETAIL, "Calling QYS_PostStatus for target %s", OrNull(originnode_));
  uint32_t callStatus = 0, result = 0;
  // The call runs under PFM1_Run, which reports a fault as a value. The fault then replaces the
  // result, since the call may not have set one.
  uint32_t fault =
      PFM1_Run([&] { result = QYS_PostStatus(h, clientHandle_, status, &callStatus); });
  // Freed before the result is looked at, so failure and success both release the binding.
  rpc__free_handle(h, &ignored);
  if (fault != 0) {
    RAS1_TRACE(RAS1_ERROR, "QYS_PostStatus RPC handler error 0x%X", fault);
    result = fault;
  }
  if (result != 0)
    return setError(JQX_RPCError, JQX_Error, "QYS_PostStatus", __LINE__, "RPC Error to node");
  return 0;
}

void JQRPCSource::Done() {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "Done with object@ (%p), handle (%u).", static_cast<void*>(this),
             handle_);
  bool destroy = false;
  // The flag is tested and set in one hold of the lock, so of several callers, such as a sweep and
  // a worker, just one gives up the creation's hold.
  JQExporterBase::lock_.lock();
  if ((state_ & kQYSSourceDone) == 0) {
    state_ |= kQYSSourceDone;
    destroy = true;
  }
  JQExporterBase::lock_.unlock();
  if (!destroy) {
    RAS1_TRACE(RAS1_DETAIL, "Destroy flag already set.");
    return;
  }
  leaveOpenCount();
  // Copied because either call below may delete this object when no other use remains. No member
  // may be touched after them.
  uint32_t handle = handle_;
  RES1_Destroy(handle);  // no new use from here on
  RES1_Drop(handle);     // the use creation holds
}

// Returns null for handle 0, an unknown handle or a finished source. Every non-null result carries
// a use that the caller must give back with DropHandle().
JQRPCSource* JQRPCSource::UseJQRPCSourceHandle(uint32_t handle) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "Calling RES1_Use for handle (%u)", handle);
  void* object = nullptr;
  if (handle == 0 || RES1_Use(handle, Class().cls, &object) != 0 || object == nullptr)
    return nullptr;
  auto* source = static_cast<JQRPCSource*>(object);
  // A destroyed handle is still found while holds remain; it takes no new use.
  if (source->isDone()) {
    RES1_Drop(handle);
    return nullptr;
  }
  return source;
}

JQRPCSource* JQRPCSource::UseJQRPCSourceHandle() { return UseJQRPCSourceHandle(handle_); }

void JQRPCSource::DropHandle() {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_DETAIL, "Calling RES1_Drop for handle (%u)", handle_);
  // The object may be deleted here, so a caller must not use its pointer afterwards unless it
  // holds another use.
  RES1_Drop(handle_);
}

void JQRPCSource::DestroyRequest(void* object) {
  RAS1_DECLARE("QYS");
  if (object == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "RES1 Destructor called with NULL JQRPCSource object pointer!");
    return;
  }
  auto* source = static_cast<JQRPCSource*>(object);
  RAS1_TRACE(RAS1_DETAIL, "Deleting JQRPCSource object@ (%p), handle (%u)", object,
             source->handle_);
  // Both pointers are read out first because the source's members are gone after its deletion. The
  // source is deleted before the exporter and the parameters, so these still exist while its
  // destructor runs.
  JQExporterParameters* parameters = source->parameters_;
  JQDataExporter* exporter = source->exporter_;
  source->parameters_ = nullptr;
  source->exporter_ = nullptr;
  delete source;
  delete exporter;
  delete parameters;
}

void JQRPCSource::cleanup_EVT_handler(void*) {
  RAS1_DECLARE("QYS");
  const time_t now = JQProxyNow();
  const int32_t limit = StatusTimeout();
  SourceClass& c = Class();
  std::vector<uint32_t> candidates;
  {
    std::lock_guard<std::mutex> hold(c.pool);
    for (CleanUpRecord& r : c.garbageCleanUpAnchor) {
      // Age is counted from creation, not from the latest buffer, unlike in AgeIdleRequests().
      // With a limit of 600 seconds, a request created 601 seconds ago is ended even if it is
      // still receiving, unless its last buffer has arrived.
      if (now - r.created > limit) r.candidate = true;
      if (r.candidate) candidates.push_back(r.handle);
    }
  }
  // Uses are taken and dropped with the pool lock released: the destructor takes it.
  for (uint32_t handle : candidates) {
    JQRPCSource* source = UseJQRPCSourceHandle(handle);
    if (source == nullptr) continue;
    if (!source->lastBufferReceived()) {
      RAS1_TRACE(RAS1_DETAIL, "TIMEOUT received for RPCSource request (%u) for table %s", handle,
                 source->getTableName());
      // Done() comes before the drop, while the use still keeps the object alive. The log line
      // above reads the table name under the same use.
      source->Done();
      source->DropHandle();
      if (TheSelfStatistics != nullptr)
        static_cast<RevOduZud*>(TheSelfStatistics)->updateRPCSourceStatistics(2);
    } else {
      source->DropHandle();
    }
  }
}
