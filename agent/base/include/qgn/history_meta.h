// Reading short-term history back: the metafile's column layout, then the data file
// record by record into the caller's rows.
#pragma once

#include <cstdint>
#include <cstdio>

#include "qgn/containers.h"

inline constexpr int QGN_HIST_PARSE_ERROR = 1;
inline constexpr int QGN_HIST_NOT_FOUND = 2;
inline constexpr int QGN_HIST_END = 11;
inline constexpr int QGN_HIST_IO_ERROR = 3001;
inline constexpr int QGN_HIST_META_LINE = 4000;

class HistColumn {
 public:
  HistColumn(const char* name, int length, int rowOffset, int fileOffset, int type);
  ~HistColumn();

  const char* Name() const { return name_; }
  int Length() const { return length_; }
  int RowOffset() const { return rowOffset_; }
  int FileOffset() const { return fileOffset_; }
  int WriteTime() const { return writeTime_; }
  int Type() const { return type_; }
  void Set(int length, int fileOffset, int writeTime, int type) {
    length_ = length;
    fileOffset_ = fileOffset;
    writeTime_ = writeTime;
    type_ = type;
  }

 private:
  char name_[13] = {};  // up to 12 characters, terminated
  int32_t length_;
  int32_t rowOffset_;
  int32_t fileOffset_;
  int32_t writeTime_ = 0;
  int32_t type_;
};

class HistColumnList : public LinkedList {
 public:
  HistColumnList();
  HistColumn* findColumn(const char* name);
  int GetColumnInfo(const char* name, int* length, int* rowOffset, int* fileOffset, int* type);
};

class HistColumnListIter : public LinkedListIter {
 public:
  explicit HistColumnListIter(HistColumnList* list) : LinkedListIter(list) {}
  HistColumn* NextColumn() { return static_cast<HistColumn*>(Next()); }
};

struct QGN_HistoryData {
  HistColumnList* columnList;
  char tablename[13];
  char SourceFileName[257];
  char MetaFileName[257];
  FILE* fpSourceFile;
  FILE* fpMetaFile;
  int32_t recordLength;
  int16_t request_type;
  // The caller's row size: columns that would not fit are refused at the metafile parse.
  int32_t rowSize;
};

int QGN_SetupSampleMetafile(QGN_HistoryData* data);
int QGN_parseMetaBuffer(const char* line, QGN_HistoryData* data);
int QGN_OpenHistoryFiles(QGN_HistoryData* data, short which);
int QGN_CloseHistoryFiles(QGN_HistoryData* data, short which);
int QGN_ReadMetafileRecord(QGN_HistoryData* data, char* buffer, int size);
int QGN_ReadHistoryRecord(QGN_HistoryData* data, char* buffer);
// Reads up to `records` whole records into `buffer` (records * recordLength bytes) and
// sets `got` to the whole records read: 0 when all were read, QGN_HIST_END at the end of
// the file (the records before it stand), QGN_HIST_IO_ERROR on a failed read.
int QGN_ReadHistoryRecords(QGN_HistoryData* data, char* buffer, size_t records, size_t* got);
int QGN_ReadHistoryRow(QGN_HistoryData* data, char* row, char* buffer, HistColumnListIter* iter);
void QGN_CopyHistoryColumn(HistColumn* column, char* row, const char* record);
int Print_QGN_HistoryData(QGN_HistoryData* data);
