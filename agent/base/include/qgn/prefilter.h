// Prefilters: keep only rows whose value in one character column is among a set.
#pragma once

#include <cstdint>

#include "qgn/containers.h"

class PFSingleColumnArray {
 public:
  PFSingleColumnArray(const char* application, const char* table, const char* column,
                      int oper, int type, int columnLength, int rowLength, int offset);
  ~PFSingleColumnArray();
  PFSingleColumnArray(const PFSingleColumnArray&) = delete;
  PFSingleColumnArray& operator=(const PFSingleColumnArray&) = delete;

  int AddFilter(const char* value, int length);  // 0 added; 1 failed; 3 duplicate
  int ProcessRow(const char* row);               // 1 when the row's value is accepted
  void* FindEntry(char* value);
  void PrintSelf();
  int Status() const { return status_; }
  long Count() const { return values_.Count(); }

 private:
  char* MakeCharFilter(const char* value, int length);

  int32_t status_ = 0;  // 0 usable, 1 unusable
  OrderedArray values_;
  char application_[12] = {};
  char table_[12] = {};
  char column_[12] = {};
  int32_t columnLength_;
  int32_t oper_;
  int32_t type_;
  int32_t rowLength_;
  int32_t offset_;
  char* buffer_ = nullptr;  // the current row's value, blank-padded, terminated
};

class PreFilterSingleColumn {
 public:
  PreFilterSingleColumn(const char* application, const char* table, const char* column,
                        int oper, int type, int columnLength, int rowLength, int offset);
  ~PreFilterSingleColumn();
  PreFilterSingleColumn(const PreFilterSingleColumn&) = delete;
  PreFilterSingleColumn& operator=(const PreFilterSingleColumn&) = delete;

  int AddFilter(const char* value, int length);
  int ProcessRow(const char* row);

 private:
  PFSingleColumnArray* array_;
};
