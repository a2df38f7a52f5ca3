// The export configuration file. Records are checked (length 112, data at most 24 bytes,
// key terminated inside its field) before they are used, and the file is rewritten
// through a temporary file and a rename, so an interrupted rewrite leaves the old file.
#include "qys/config.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "qfn/bss1.h"
#include "qfn/bytes.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"

JQExporterConfiguration* TheConfigurationMgr = nullptr;

namespace {

int32_t g_gate = 0;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Start time of a record of either type.
const uint8_t* StartTime(uint32_t type, const uint8_t* data) { return type == QYS_HISTORYCONFIG2 ? data + 4 : data; }

class Guard {
 public:
  Guard(JQLock& lock, bool alreadyLocked) : lock_(alreadyLocked ? nullptr : &lock) {
    if (lock_) lock_->lock();
  }
  ~Guard() {
    if (lock_) lock_->unlock();
  }

 private:
  JQLock* lock_;
};

void CreateManager(void*) { TheConfigurationMgr = new (std::nothrow) JQExporterConfiguration(); }

}  // namespace

JQExporterConfiguration::JQExporterConfiguration() {
  const char* dir = BSS1_GetEnv("VEXO_HIST_DIR", nullptr);
  path_ = (dir != nullptr && *dir) ? qfn::NativePath(std::string(dir) + "\\qysexp.cfg") : "qysexp.cfg";
  initializeCache();
}

JQXCode JQExporterConfiguration::initializeCache() {
  RAS1_DECLARE("QYS");
  Guard guard(lock_, false);
  File probe(qfn::OpenRegularStream(path_));
  if (!probe) {
    RAS1_TRACE(RAS1_FLOW, "Error %d opening config file '%s'", errno, path_.c_str());
    RAS1_TRACE(RAS1_FLOW, "Config file not present, creating one now.");
    initStatus_ = saveConfiguration(true);
    return initStatus_;
  }
  probe.reset();
  initStatus_ = load();
  if (initStatus_ == 0) initStatus_ = reconcile();
  return initStatus_;
}

JQXCode JQExporterConfiguration::load() {
  RAS1_DECLARE("QYS");
  File file(qfn::OpenRegularStream(path_));
  if (!file) return QYS_CONFIG_IO_ERROR;
  uint8_t header[QYS_CONFIG_HEADER_SIZE];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
    RAS1_TRACE(RAS1_ERROR, "Error %d reading config header, file '%s'!", QYS_CONFIG_IO_ERROR, path_.c_str());
    return QYS_CONFIG_IO_ERROR;
  }
  for (;;) {
    uint8_t record[QYS_CONFIG_RECORD_SIZE];
    size_t got = std::fread(record, 1, 4, file.get());
    if (got == 0) return 0;  // end of file at a record boundary
    uint32_t length = got == 4 ? qfn::LoadLE32(record) : 0;
    bool ok = got == 4 && length == QYS_CONFIG_RECORD_SIZE &&
              std::fread(record + 4, 1, QYS_CONFIG_RECORD_SIZE - 4, file.get()) == QYS_CONFIG_RECORD_SIZE - 4;
    uint32_t dataLength = ok ? qfn::LoadLE32(record + 84) : 0;
    const char* key = reinterpret_cast<const char*>(record + 16);
    ok = ok && dataLength <= QYS_CONFIG_DATA_SIZE && memchr(key, 0, QYS_CONFIG_KEY_SIZE) != nullptr;
    if (!ok) {
      RAS1_TRACE(RAS1_ERROR, "Error %d reading config record, file '%s'!", QYS_CONFIG_IO_ERROR, path_.c_str());
      return QYS_CONFIG_IO_ERROR;
    }
    saveConfigRecord(qfn::LoadLE32(record + 12), key, record + 88, dataLength, true);
  }
}

JQExporterConfiguration::Record* JQExporterConfiguration::find(uint32_t type, const std::string& key) {
  for (Record& r : cache_)
    if (r.type == type && r.key == key) return &r;
  return nullptr;
}

JQXCode JQExporterConfiguration::saveConfigRecord(uint32_t type, const char* key, const void* data, uint32_t length,
                                                  bool alreadyLocked) {
  RAS1_DECLARE("QYS");
  if (key == nullptr || *key == '\0' || std::strlen(key) >= QYS_CONFIG_KEY_SIZE) {
    RAS1_TRACE(RAS1_ERROR, "Input key is invalid, ignoring save request, type %u", type);
    return 0;
  }
  if (data == nullptr || length == 0 || length > QYS_CONFIG_DATA_SIZE) {
    RAS1_TRACE(RAS1_ERROR, "Input data is invalid, ignoring save request, key %s, type %u", key, type);
    return 0;
  }
  Guard guard(lock_, alreadyLocked);
  if (find(type, key) != nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "Duplicate key %s, type %u found, ignoring save request", key, type);
    return 0;
  }
  Record r;
  r.type = type;
  r.key = key;
  r.dataLength = length;
  std::memcpy(r.data, data, length);
  cache_.push_back(r);
  printConfigRecord(r);
  return 0;
}

JQXCode JQExporterConfiguration::replaceConfigRecord(uint32_t type, const char* key, const void* data,
                                                     uint32_t length, bool addIfMissing, bool save,
                                                     bool alreadyLocked) {
  Guard guard(lock_, alreadyLocked);
  std::string wanted = key ? key : "";
  auto it = std::find_if(cache_.begin(), cache_.end(),
                         [&](const Record& r) { return r.type == type && r.key == wanted; });
  if (it != cache_.end()) {
    cache_.erase(it);
  } else if (!addIfMissing) {
    return QYS_CONFIG_NOT_FOUND;
  }
  JQXCode status = saveConfigRecord(type, key, data, length, true);
  if (status == 0 && save) status = saveConfiguration(true);
  return status;
}

bool JQExporterConfiguration::locateConfigRecord(uint32_t type, const char* key, uint8_t data[24], JQXCode* status) {
  RAS1_DECLARE("QYS");
  if (status) *status = 0;
  if (initStatus_ != 0 && initializeCache() != 0) {
    RAS1_TRACE(RAS1_ERROR, "Configuration cache initialization error, status %u!", initStatus_);
    if (status) *status = initStatus_;
    return false;
  }
  Guard guard(lock_, false);
  Record* r = find(type, key ? key : "");
  if (r == nullptr) return false;
  std::memset(data, 0, QYS_CONFIG_DATA_SIZE);
  std::memcpy(data, r->data, r->dataLength);
  return true;
}

JQXCode JQExporterConfiguration::saveConfiguration(bool alreadyLocked) {
  RAS1_DECLARE("QYS");
  Guard guard(lock_, alreadyLocked);
  std::string temporary = path_ + ".tmp";
  File file(std::fopen(temporary.c_str(), "wb"));
  if (!file) {
    RAS1_TRACE(RAS1_ERROR, "Unable to open Configuration File %s", temporary.c_str());
    return QYS_CONFIG_IO_ERROR;
  }
  uint8_t header[QYS_CONFIG_HEADER_SIZE] = {};
  qfn::StoreLE32(header + 4, QYS_CONFIG_VERSION);
  qfn::StoreLE32(header + 8, static_cast<uint32_t>(cache_.size()));
  bool ok = std::fwrite(header, 1, sizeof header, file.get()) == sizeof header && std::fflush(file.get()) == 0;
  if (!ok) RAS1_TRACE(RAS1_ERROR, "Error %d writing config header record, file %s!", QYS_CONFIG_IO_ERROR, temporary.c_str());
  for (const Record& r : cache_) {
    if (!ok) break;
    uint8_t record[QYS_CONFIG_RECORD_SIZE] = {};
    qfn::StoreLE32(record, QYS_CONFIG_RECORD_SIZE);
    qfn::StoreLE32(record + 12, r.type);
    std::memcpy(record + 16, r.key.data(), std::min(r.key.size(), QYS_CONFIG_KEY_SIZE - 1));
    qfn::StoreLE32(record + 84, r.dataLength);
    std::memcpy(record + 88, r.data, r.dataLength);
    ok = std::fwrite(record, 1, sizeof record, file.get()) == sizeof record && std::fflush(file.get()) == 0;
    if (!ok) RAS1_TRACE(RAS1_ERROR, "Error %d writing config record, file '%s'!", QYS_CONFIG_IO_ERROR, temporary.c_str());
  }
  ok = ok && fsync(fileno(file.get())) == 0;
  if (std::fclose(file.release()) != 0) ok = false;
  if (!ok || std::rename(temporary.c_str(), path_.c_str()) != 0) {
    std::remove(temporary.c_str());
    return QYS_CONFIG_IO_ERROR;
  }
  return 0;
}

JQXCode JQExporterConfiguration::reconcile() {
  RAS1_DECLARE("QYS");
  Guard guard(lock_, true);  // called with the lock held
  if (cache_.empty()) {
    RAS1_TRACE(RAS1_DETAIL, "No config records to process");
    return 0;
  }
  std::vector<Record*> ones, twos;
  for (Record& r : cache_) {
    if (r.type == QYS_HISTORYCONFIG1) ones.push_back(&r);
    else if (r.type == QYS_HISTORYCONFIG2) twos.push_back(&r);
    else RAS1_TRACE(RAS1_ERROR, "Unknown config record type %u", r.type);
  }
  auto byKey = [](const Record* a, const Record* b) { return a->key < b->key; };
  std::sort(ones.begin(), ones.end(), byKey);
  std::sort(twos.begin(), twos.end(), byKey);
  bool changed = false;
  std::vector<Record> added;
  size_t i = 0, j = 0;
  while (i < ones.size() || j < twos.size()) {
    int order = i == ones.size() ? 1 : j == twos.size() ? -1 : ones[i]->key.compare(twos[j]->key);
    if (order > 0) {  // only a type-2 record
      Record r;
      r.type = QYS_HISTORYCONFIG1;
      r.key = twos[j]->key;
      r.dataLength = 17;
      std::memcpy(r.data, StartTime(2, twos[j]->data), 16);
      RAS1_TRACE(RAS1_FLOW, "Creating new HISTORYCONFIG1 record for %s, timestamp %.16s", r.key.c_str(), r.data);
      added.push_back(r);
      ++j;
    } else if (order < 0) {  // only a type-1 record
      Record r;
      r.type = QYS_HISTORYCONFIG2;
      r.key = ones[i]->key;
      r.dataLength = 24;
      std::memcpy(r.data + 4, ones[i]->data, 16);
      RAS1_TRACE(RAS1_FLOW, "Creating new HISTORYCONFIG2 record for %s, timestamp %.16s", r.key.c_str(), r.data + 4);
      added.push_back(r);
      ++i;
    } else {
      uint8_t* t1 = ones[i]->data;
      uint8_t* t2 = twos[j]->data + 4;
      int c = std::memcmp(t1, t2, 16);
      if (c > 0) {
        std::memset(twos[j]->data, 0, QYS_CONFIG_DATA_SIZE);
        std::memcpy(t2, t1, 16);
        twos[j]->dataLength = 24;
        RAS1_TRACE(RAS1_FLOW, "Replacing older HISTORYCONFIG2 record with newer HISTORYCONFIG1 for %s, timestamp %.16s",
                   ones[i]->key.c_str(), t1);
        changed = true;
      } else if (c < 0) {
        std::memcpy(t1, t2, 16);
        t1[16] = 0;
        RAS1_TRACE(RAS1_FLOW, "Replacing older HISTORYCONFIG1 record with newer HISTORYCONFIG2 for %s, timestamp %.16s",
                   ones[i]->key.c_str(), t2);
        changed = true;
      }
      ++i;
      ++j;
    }
  }
  for (Record& r : added) {
    cache_.push_back(r);
    changed = true;
  }
  if (changed) {
    JQXCode status = saveConfiguration(true);
    if (status != 0) RAS1_TRACE(RAS1_ERROR, "saveConfiguration returned error %u, config file may not be correct.", status);
  }
  return 0;
}

void JQExporterConfiguration::printConfigRecord(const Record& r) const {
  RAS1_DECLARE("QYS");
  if (!(RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL)) return;
  RAS1_Printf(&RAS1__EPB_, __LINE__, "Config Record: type=%u, length=%zu, key=\"%s\", subreclen=%u", r.type,
              QYS_CONFIG_RECORD_SIZE, r.key.c_str(), r.dataLength);
  if (r.type == QYS_HISTORYCONFIG1)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Config1 Record: startTime=\"%.16s\"", r.data);
  else if (r.type == QYS_HISTORYCONFIG2)
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Config2 Record: startTime=\"%.16s\", startNum=%u",
                r.data + 4, qfn::LoadLE32(r.data));
}

int initConfigurationMgr() {
  BSS1_InitializeOnce(&g_gate, CreateManager, nullptr, __FILE__, __LINE__);
  if (TheConfigurationMgr == nullptr) return JQX_NoMemory;
  return static_cast<int>(TheConfigurationMgr->initStatus());
}

int termConfigurationMgr() {
  delete TheConfigurationMgr;
  TheConfigurationMgr = nullptr;
  return 0;
}

bool locateConfigRecord(uint32_t type, const char* key, uint8_t data[24], JQXCode* status) {
  initConfigurationMgr();
  if (TheConfigurationMgr == nullptr) {
    if (status) *status = JQX_NoMemory;
    return false;
  }
  return TheConfigurationMgr->locateConfigRecord(type, key, data, status);
}

JQXCode replaceConfigRecord(uint32_t type, const char* key, const void* data, uint32_t length, bool addIfMissing,
                            bool save) {
  initConfigurationMgr();
  if (TheConfigurationMgr == nullptr) return JQX_NoMemory;
  return TheConfigurationMgr->replaceConfigRecord(type, key, data, length, addIfMissing, save);
}
