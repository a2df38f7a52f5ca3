// What the keyed-file service tests share: the catalog-like database CAT (a 1-byte class
// and a 56-byte name make the 57-byte key, 199 bytes of data: 256-byte records) and a file
// handle whose operations go through the object's table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "isam_test.h"
#include "qbsfiles/qbsky.h"

namespace kftest {

inline constexpr int kKeyLength = 57;
inline constexpr int kRecordLength = 256;

// A record: class, the name blank-padded to 56, the data blank-padded to 199.
inline std::string Record(char cls, const std::string& name, const std::string& data) {
  std::string record(kRecordLength, ' ');
  record[0] = cls;
  record.replace(1, std::min<size_t>(name.size(), 56), name.substr(0, 56));
  record.replace(57, std::min<size_t>(data.size(), 199), data.substr(0, 199));
  return record;
}

// Makes the database name with its unique primary index and closes it.
inline void MakeCatalog(const std::string& name) {
  const char* fields[] = {"CLASS,C1", "KEY,C56", "DATA,C199", nullptr};
  isam_db* db = qbsiscrt(name.c_str(), 8192, fields);
  ASSERT_NE(db, nullptr) << qbsismsg(*qbsiseno());
  const char* key[] = {"CLASS,C1", "KEY,C56", nullptr};
  ASSERT_EQ(qbsismki(db, "PrimaryIndex,U", key), 1);
  ASSERT_EQ(qbsisclo(db), 1);
}

class Keyed {
 public:
  KEY1_Handle handle{};
  int32_t Open(const std::string& name, int32_t usage, int32_t* reason = nullptr) {
    int32_t ignored = 0;
    return qbskyof(name.data(), static_cast<int32_t>(name.size()), usage, &handle,
                   reason != nullptr ? reason : &ignored);
  }
  uint32_t word() const { return KEY1_Word(handle); }
  const KEY1_Table* table() const { return handle.object->table; }
  int32_t Close() {
    int32_t reason = 0;
    return table()->basic->CloseFile(word(), handle.object, &reason);
  }
  int32_t Add(const std::string& record) {
    return table()->basic->AddRecord(word(), handle.object, record.data(), kKeyLength,
                                     record.data(), static_cast<int32_t>(record.size()));
  }
  int32_t Read(const std::string& key, std::string* record) {
    std::vector<char> buffer(kRecordLength);
    int32_t length = 0;
    int32_t status = table()->basic->ReadByKey(word(), handle.object, key.data(),
                                               static_cast<int32_t>(key.size()), buffer.data(),
                                               kRecordLength, &length);
    if (status == 0) record->assign(buffer.data(), static_cast<size_t>(length));
    return status;
  }
  int32_t Reason() {
    int32_t reason = -1;
    table()->basic->QueryReason(word(), handle.object, &reason);
    return reason;
  }
};

}  // namespace kftest
