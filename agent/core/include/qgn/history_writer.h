// The short-term history writer: fixed-length binary records per table and the one-line
// metafile (".hdr") that describes them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "qgn/request.h"

class HistoryWriter {
 public:
  virtual ~HistoryWriter() = default;
  virtual int WriteRow(char* rows, int count, vexo* request) = 0;
};

class HistoricalBinary : public HistoryWriter {
 public:
  HistoricalBinary(const char* fileName, vexo* request);
  ~HistoricalBinary() override;
  int WriteRow(char* rows, int count, vexo* request) override;
  int WriteMetaFile(vexo* request);

  const char* DataPath() const { return path_.c_str(); }
  // The name the history file lock uses: the data file's base name.
  const char* LockName() const { return lockName_.c_str(); }
  uint32_t RecordsWritten() const { return written_; }
  int RecordLength() const { return recordLength_; }

 private:
  std::string path_;
  std::string lockName_;
  char table_[13] = {};
  uint32_t written_ = 0;
  int32_t interval_ = 0;
  unsigned char* record_ = nullptr;
  int32_t recordLength_ = 0;
  int32_t dataLength_ = 0;
};

// The metafile type name of a column type.
const char* Novem_HistTypeName(int type);
