// The data-manager stand-in: its path vector and what each entry answers.
#include "data_manager.h"

#include <sqlite3.h>

#include <cstring>
#include <new>

#include "data_manager_objects.h"
#include "packed_area.h"
#include "qlbcore/request.h"

// The one record of the request base this side fills: the global store's notify-socket
// table, which the remote requester owns.
#include "qlbcore/global_store.h"
#include "qrp/qrp.h"

extern "C" void** _ctx1ab;
extern "C" int32_t vpi11int(void);
extern "C" int32_t vpi11trm(void);
extern "C" void* qlbdsmal(uint32_t size, const char* file, int line);

namespace datamanager {
namespace {

constexpr int kDataManagerSlot = 48;
constexpr uint16_t kPathVersion = 336;

// The interface object begins like every object: its descriptor follows the header words.
struct InterfaceView {
  char eyeCatcher[4];
  int16_t number;
  uint16_t version;
  const Entry* descriptor;
};

uint32_t Word(const unsigned char* block, int index) {
  uint32_t value;
  std::memcpy(&value, block + 4 * index, 4);
  return value;
}
void PutWord(unsigned char* block, int index, uint32_t value) {
  std::memcpy(block + 4 * index, &value, 4);
}

int16_t numbers = 0;

}  // namespace

struct Entries {
  static int32_t DestroyPath(uint32_t, Path* path) {
    DataManager& dm = DataManager::Instance();
    if (path == nullptr) return 1001;
    // The remote requester takes its path out of its interface's list.
    auto* interface = static_cast<InterfaceView*>(path->interface);
    auto remove = reinterpret_cast<int32_t (*)(uint32_t, void*, void*)>(interface->descriptor[3]);
    remove(path->interfaceWord, interface, path);
    sqlite3_close(path->database);
    path->header.number = -1;
    delete path;
    std::lock_guard<std::mutex> guard(dm.lock_);
    --dm.openPaths_;
    return 0;
  }

  static int32_t CreatePath(uint32_t interfaceWord, void* interface, int64_t created, uint32_t,
                            const char* userId, const char* password, uint32_t,
                            const char* resource, const char*, const char* notifyAddress,
                            const unsigned char* requesterInfo, const char* pathText,
                            unsigned char* serverInfo, Handle* made) {
    DataManager& dm = DataManager::Instance();
    std::lock_guard<std::mutex> guard(dm.lock_);
    const Settings& s = dm.settings_;
    CreateCall call{};
    call.infoVersion = Word(requesterInfo, 0);
    call.infoFlags = Word(requesterInfo, 1);
    call.infoHostType = Word(requesterInfo, 2);
    call.infoHostLevel = Word(requesterInfo, 3);
    call.infoFeatures = Word(requesterInfo, 4);
    call.infoExtra = Word(requesterInfo, 5);
    call.infoBuild = Word(requesterInfo, 6);
    call.infoOwner.assign(reinterpret_cast<const char*>(requesterInfo) + 28, 32);
    call.userId = userId != nullptr ? userId : "";
    call.resource = resource != nullptr ? resource : "";
    call.notifyAddress = notifyAddress != nullptr ? notifyAddress : "(none)";
    call.passwordAccepted = password != nullptr && s.password == password;
    call.pathTextLength = pathText != nullptr ? std::strlen(pathText) : 0;
    call.created = created;
    dm.creates_.push_back(call);
    if (s.createStatus != 0) return s.createStatus;
    if (!s.reachable) return 155;
    if (call.userId != s.userId || !call.passwordAccepted) return 1001;
    sqlite3* database = nullptr;
    if (sqlite3_open_v2(s.database.c_str(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr) != SQLITE_OK) {
      sqlite3_close(database);
      return 7;
    }
    // The path's opening, as the server keeps it: who and from where, never the password.
    sqlite3_exec(database, "CREATE TABLE IF NOT EXISTS paths(user TEXT, owner TEXT, notify TEXT)",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(database, "INSERT INTO paths VALUES(?, ?, ?)", -1, &insert, nullptr) ==
        SQLITE_OK) {
      sqlite3_bind_text(insert, 1, call.userId.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, call.infoOwner.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, call.notifyAddress.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
    }
    sqlite3_finalize(insert);
    PutWord(serverInfo, 0, s.version);
    PutWord(serverInfo, 1, 1);
    PutWord(serverInfo, 2, s.hostType);
    PutWord(serverInfo, 3, s.hostLevel);
    PutWord(serverInfo, 4, s.features);
    PutWord(serverInfo, 5, 0);
    PutWord(serverInfo, 6, s.build);
    std::memset(serverInfo + 28, ' ', 32);
    std::memcpy(serverInfo + 28, "SERVER", 6);
    auto* path = new Path{};
    std::memcpy(path->header.eyeCatcher, "VDMP", 4);
    path->header.number = ++numbers;
    path->header.version = kPathVersion;
    path->header.vector = &Descriptor();
    path->database = database;
    path->interface = interface;
    path->interfaceWord = interfaceWord;
    path->partnerRepresentation = s.bigEndianEbcdic ? kBigEndianEbcdic : QRPR1_StaticData()->drep;
    *made = Handle{path->header.number, kPathVersion, path};
    ++dm.openPaths_;
    return 0;
  }

  static int32_t GetPathAttributes(uint32_t, Path*, void*, uint32_t*, uint32_t) {
    DataManager& dm = DataManager::Instance();
    std::lock_guard<std::mutex> guard(dm.lock_);
    return dm.settings_.reachable ? dm.settings_.attributeStatus : 0x1C010001;
  }

  static int32_t SetPathAttributes(uint32_t, Path*, void*, uint32_t, uint32_t) { return 0; }

  static int32_t Transaction(uint32_t, Path*, uint32_t, uint32_t, uintptr_t, uintptr_t, void*,
                             const unsigned char* area, uintptr_t, uintptr_t, uintptr_t) {
    DataManager& dm = DataManager::Instance();
    // An empty packed area of 255 entries: "SQLDA", 10216, 255, 0.
    uint16_t entries, used;
    std::memcpy(&entries, area + packed::kEntries, 2);
    std::memcpy(&used, area + packed::kEntriesInUse, 2);
    if (std::memcmp(area, "SQLDA\0\0\0", 8) != 0 ||
        Word(area, packed::kTotalLength / 4) != packed::kHeaderSize + 255 * packed::kEntrySize ||
        entries != 255 || used != 0)
      return 1;
    std::lock_guard<std::mutex> guard(dm.lock_);
    ++dm.transactions_;
    return 0;
  }

  static const VectorDescriptor& Descriptor() {
    static const Entry entries[11] = {nullptr,
                                      reinterpret_cast<Entry>(&DestroyPath),
                                      nullptr,
                                      nullptr,
                                      reinterpret_cast<Entry>(&CreateRequestAtServer),
                                      nullptr,
                                      reinterpret_cast<Entry>(&CreatePath),
                                      nullptr,
                                      reinterpret_cast<Entry>(&GetPathAttributes),
                                      reinterpret_cast<Entry>(&SetPathAttributes),
                                      reinterpret_cast<Entry>(&Transaction)};
    static const Vector vector{11, entries};
    static const VectorDescriptor descriptor{1, &vector};
    return descriptor;
  }

  static const Vector* PathVectorWord() { return Descriptor().vector; }
};

namespace {
const Vector* registeredWord = nullptr;  // slot 48 holds this word's address
}  // namespace

DataManager& DataManager::Instance() {
  static DataManager* instance = new DataManager;
  return *instance;
}

void DataManager::Configure(const Settings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_ = settings;
  requestCalls_.clear();
  sampleOptions_.clear();
  notifyAnswers_.clear();
  attributesSet_.clear();
  requestsDestroyed_ = rowsetAccesses_ = rowsetReleases_ = 0;
}

void DataManager::SetReachable(bool reachable) {
  std::lock_guard<std::mutex> guard(lock_);
  settings_.reachable = reachable;
}

int32_t DataManager::Initialise(SQL1_GlobalStore* store) {
  DataManager& dm = Instance();
  void** block = static_cast<void**>(*_ctx1ab);
  registeredWord = Entries::PathVectorWord();
  block[kDataManagerSlot] = &registeredWord;
  if (int32_t status = vpi11int(); status != 0 && status != 4) return status;
  std::lock_guard<std::mutex> guard(dm.lock_);
  ++dm.initialisations_;
  const auto& sockets = dm.settings_.notifySockets;
  if (!sockets.empty()) {
    auto* table = static_cast<SQL1_NotifySocket*>(qlbdsmal(
        static_cast<uint32_t>(sockets.size() * sizeof(SQL1_NotifySocket)), __FILE__, __LINE__));
    if (table == nullptr) return 7;
    for (size_t i = 0; i < sockets.size(); ++i) {
      std::memset(&table[i], 0, sizeof table[i]);
      std::strncpy(table[i].socketText, sockets[i].text.c_str(), sizeof table[i].socketText - 1);
      table[i].port = sockets[i].port;
    }
    store->serverData->sockets = table;
    store->serverData->socketCount = static_cast<uint16_t>(sockets.size());
  }
  return 0;
}

void DataManager::Terminate(SQL1_GlobalStore*) {
  DataManager& dm = Instance();
  vpi11trm();
  void** block = static_cast<void**>(*_ctx1ab);
  if (block != nullptr) block[kDataManagerSlot] = nullptr;
  std::lock_guard<std::mutex> guard(dm.lock_);
  ++dm.terminations_;
}

std::vector<CreateCall> DataManager::Creates() const {
  std::lock_guard<std::mutex> guard(lock_);
  return creates_;
}
int DataManager::Initialisations() const {
  std::lock_guard<std::mutex> guard(lock_);
  return initialisations_;
}
int DataManager::Terminations() const {
  std::lock_guard<std::mutex> guard(lock_);
  return terminations_;
}
int DataManager::OpenPaths() const {
  std::lock_guard<std::mutex> guard(lock_);
  return openPaths_;
}
int DataManager::Transactions() const {
  std::lock_guard<std::mutex> guard(lock_);
  return transactions_;
}

void DataManager::Count(int DataManager::*counter) {
  std::lock_guard<std::mutex> guard(lock_);
  ++(this->*counter);
}

void DataManager::RecordSample(uint32_t option) {
  std::lock_guard<std::mutex> guard(lock_);
  sampleOptions_.push_back(option);
}

void DataManager::RecordRequest(uint32_t count, uint32_t option, uint32_t interval,
                                uint32_t extra) {
  std::lock_guard<std::mutex> guard(lock_);
  requestCalls_.push_back({count, option, interval, extra});
}

void DataManager::Adjust(SQL1_VariableSet* set) {
  std::lock_guard<std::mutex> guard(lock_);
  if (settings_.forgedInputCount >= 0)
    set->inputCount = static_cast<uint32_t>(settings_.forgedInputCount);
}

void DataManager::RecordNotifyAnswer(int32_t answer) {
  std::lock_guard<std::mutex> guard(lock_);
  notifyAnswers_.push_back(answer);
}

void DataManager::RecordAttribute(int32_t code, int32_t value) {
  std::lock_guard<std::mutex> guard(lock_);
  attributesSet_.emplace_back(code, value);
}

bool DataManager::National() const {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_.national;
}

bool DataManager::BigEndianEbcdic() const {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_.bigEndianEbcdic;
}

bool DataManager::RowsComeWithNotification(uint32_t sampleOption) const {
  std::lock_guard<std::mutex> guard(lock_);
  return settings_.rowsWithNotification == 2 ||
         (settings_.rowsWithNotification == 1 && (sampleOption & 0x20) != 0);
}

int32_t DataManager::RowsetBuffers(size_t rows) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (settings_.rowsetBuffers >= 0) return settings_.rowsetBuffers;
  return rows == 0 ? 0 : 1;
}

void DataManager::HoldNextFetch() {
  std::lock_guard<std::mutex> guard(lock_);
  holdNextFetch_ = true;
}

bool DataManager::WaitForHeldFetch(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(lock_);
  return fetchHold_.wait_for(lock, timeout, [this] { return fetchWaiting_; });
}

void DataManager::LetFetchGo() {
  std::lock_guard<std::mutex> guard(lock_);
  holdNextFetch_ = false;
  fetchHold_.notify_all();
}

void DataManager::PassFetchHold() {
  std::unique_lock<std::mutex> lock(lock_);
  if (!holdNextFetch_) return;
  fetchWaiting_ = true;
  fetchHold_.notify_all();
  // Bounded, so that a test that never lets go still ends.
  fetchHold_.wait_for(lock, std::chrono::seconds(60), [this] { return !holdNextFetch_; });
  holdNextFetch_ = false;
  fetchWaiting_ = false;
}

RequestCounts DataManager::Requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return {requestCalls_,   sampleOptions_, requestsDestroyed_, rowsetAccesses_,
          rowsetReleases_, notifyAnswers_, attributesSet_};
}

}  // namespace datamanager
