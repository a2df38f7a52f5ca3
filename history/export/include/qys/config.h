// The export configuration file (qysexp.cfg): per attribute group, the time and row
// counter of the newest history row exported successfully.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "qys/base.h"

inline constexpr uint32_t QYS_HISTORYCONFIG1 = 1;
inline constexpr uint32_t QYS_HISTORYCONFIG2 = 2;
inline constexpr uint32_t QYS_CONFIG_VERSION = 101;
inline constexpr size_t QYS_CONFIG_HEADER_SIZE = 156;
inline constexpr size_t QYS_CONFIG_RECORD_SIZE = 112;
inline constexpr size_t QYS_CONFIG_KEY_SIZE = 68;
inline constexpr size_t QYS_CONFIG_DATA_SIZE = 24;
inline constexpr JQXCode QYS_CONFIG_IO_ERROR = 66;
inline constexpr JQXCode QYS_CONFIG_NOT_FOUND = 67;

class JQExporterConfiguration : public virtual JQExporterBase {
 public:
  // Loads (or creates) the file in VEXO_HIST_DIR.
  JQExporterConfiguration();
  ~JQExporterConfiguration() override = default;

  JQXCode initStatus() const { return initStatus_; }
  JQXCode initializeCache();
  // True and the record's data (24 bytes, zero beyond its length) when found.
  bool locateConfigRecord(uint32_t type, const char* key, uint8_t data[24], JQXCode* status);
  JQXCode replaceConfigRecord(uint32_t type, const char* key, const void* data, uint32_t length, bool addIfMissing,
                              bool save, bool alreadyLocked = false);
  JQXCode saveConfigRecord(uint32_t type, const char* key, const void* data, uint32_t length,
                           bool alreadyLocked = false);
  JQXCode insertConfigRecord(uint32_t type, const char* key, const void* data, uint32_t length,
                             bool alreadyLocked = false) {
    return saveConfigRecord(type, key, data, length, alreadyLocked);
  }
  JQXCode saveConfiguration(bool alreadyLocked = false);
  size_t recordCount() const { return cache_.size(); }
  const std::string& path() const { return path_; }

 private:
  struct Record {
    uint32_t type = 0;
    std::string key;
    uint32_t dataLength = 0;
    uint8_t data[QYS_CONFIG_DATA_SIZE] = {};
  };
  JQXCode load();
  JQXCode reconcile();
  void printConfigRecord(const Record& r) const;
  Record* find(uint32_t type, const std::string& key);

  std::list<Record> cache_;
  std::string path_;
  JQXCode initStatus_ = 0;
};

extern JQExporterConfiguration* TheConfigurationMgr;
int initConfigurationMgr();
int termConfigurationMgr();
// The process-wide manager's records (initialising it on first use).
bool locateConfigRecord(uint32_t type, const char* key, uint8_t data[24], JQXCode* status);
JQXCode replaceConfigRecord(uint32_t type, const char* key, const void* data, uint32_t length, bool addIfMissing,
                            bool save);
