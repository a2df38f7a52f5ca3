// The runs of changes the keyed-file crash and power-loss tests make on the catalog
// (service_test.h): add n, replace n - 1, delete n - 2, for each n, with the records and
// keys they write and the calls that make them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "service_test.h"

namespace kftest {

inline std::string NameOf(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "K%08d", n);
  return name;
}
inline std::string KeyOf(int n) { return Record('T', NameOf(n), "").substr(0, kKeyLength); }
// Version 1 as added, version 2 once replaced.
inline std::string RecordOf(int n, int version) {
  return Record('T', NameOf(n), "record " + NameOf(n) + " version " + std::to_string(version));
}

inline int32_t Replace(Keyed& file, int n) {
  const std::string record = RecordOf(n, 2);
  return file.table()->update->UpdateByKey(file.word(), file.handle.object, record.data(),
                                           kKeyLength, record.data(),
                                           static_cast<int32_t>(record.size()));
}
inline int32_t Delete(Keyed& file, int n) {
  const std::string key = KeyOf(n);
  return file.table()->update->DeleteByKey(file.word(), file.handle.object, key.data(), kKeyLength);
}
inline int32_t Flush(Keyed& file) {
  return file.table()->basic->FlushFile(file.word(), file.handle.object);
}

// One change of the writers' run: the key's version after it (0: deleted).
struct Change {
  char kind;  // 'a' add, 'r' replace, 'd' delete
  int n;
  int version() const { return kind == 'a' ? 1 : kind == 'r' ? 2 : 0; }
};

// The run of changes from start on: add n, replace n - 1, delete n - 2, for each n.
// Deleted slots are taken again by later adds.
inline std::vector<Change> RunFrom(int start, size_t count) {
  std::vector<Change> changes;
  for (int n = start; changes.size() < count; ++n) {
    changes.push_back({'a', n});
    if (n > start) changes.push_back({'r', n - 1});
    if (n > start + 1) changes.push_back({'d', n - 2});
  }
  changes.resize(count);
  return changes;
}

// The version of key n's record the file holds: 0 when there is none, -1 when the record
// read is none that a change wrote (or the read failed otherwise).
inline int VersionOf(Keyed& file, int n) {
  std::string back;
  const int32_t status = file.Read(KeyOf(n), &back);
  if (status == 5) return 0;
  if (status != 0) return -1;
  for (int version : {1, 2})
    if (back == RecordOf(n, version)) return version;
  return -1;
}

inline int32_t Apply(Keyed& file, const Change& change) {
  switch (change.kind) {
    case 'a':
      return file.Add(RecordOf(change.n, 1));
    case 'r':
      return Replace(file, change.n);
    default:
      return Delete(file, change.n);
  }
}

}  // namespace kftest
