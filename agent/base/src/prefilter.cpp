// Single-column prefilters over an ordered array of accepted values.
#include "qgn/prefilter.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "qfn/fixed_field.h"
#include "qfn/ras1.h"

namespace {

constexpr int kCharType = 9;
constexpr int kGrowth = 50;

}  // namespace

PFSingleColumnArray::PFSingleColumnArray(const char* application, const char* table,
                                         const char* column, int oper, int type,
                                         int columnLength, int rowLength, int offset)
    : values_(Vexo_strcmp, kGrowth),
      columnLength_(columnLength),
      oper_(oper),
      type_(type),
      rowLength_(rowLength),
      offset_(offset) {
  RAS1_DECLARE("QGN");
  if (application != nullptr) qfn::CopyToField(application_, application);
  if (table != nullptr) qfn::CopyToField(table_, table);
  if (column != nullptr) qfn::CopyToField(column_, column);
  if (type != kCharType) {
    RAS1_TRACE(RAS1_ERROR, "Unsupported prefilter datatype: %d, column: %s.%s.%s!", type,
               application_, table_, column_);
    status_ = 1;
    return;
  }
  // The column must lie inside the row it is read from.
  if (columnLength <= 0 || offset < 0 || rowLength < 0 ||
      static_cast<int64_t>(offset) + columnLength > rowLength) {
    RAS1_TRACE(RAS1_ERROR, "Invalid input row_column_len, column %s.%s.%s!", application_, table_,
               column_);
    status_ = 1;
    return;
  }
  buffer_ = static_cast<char*>(malloc(static_cast<size_t>(columnLength) + 1));
  if (buffer_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Can't allocate %d bytes for value buffer, column %s.%s.%s!",
               columnLength + 1, application_, table_, column_);
    status_ = 1;
    return;
  }
  memset(buffer_, ' ', static_cast<size_t>(columnLength));
  buffer_[columnLength] = '\0';
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) PrintSelf();
}

PFSingleColumnArray::~PFSingleColumnArray() {
  free(buffer_);
  while (values_.Count() > 0) {
    void* value = values_[0];
    values_.RemoveEntry(value);
    free(value);
  }
}

void PFSingleColumnArray::PrintSelf() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL,
             "PFSingleColumnArray obj: 0x%p, status: %d, %s.%s.%s, len:%d oper:%d type:%d "
             "rowlen:%d offset:%d",
             static_cast<void*>(this), status_, application_, table_, column_, columnLength_,
             oper_, type_, rowLength_, offset_);
}

char* PFSingleColumnArray::MakeCharFilter(const char* value, int length) {
  RAS1_DECLARE("QGN");
  size_t n = length > 0 ? static_cast<size_t>(length) : strlen(value);
  if (n > static_cast<size_t>(columnLength_)) {
    RAS1_TRACE(RAS1_ERROR, "Input value too long, inputlen:%d, in_len:%d, in:\"%.*s\"!",
               static_cast<int>(n), columnLength_, static_cast<int>(n), value);
    return nullptr;
  }
  auto* block = static_cast<char*>(malloc(static_cast<size_t>(columnLength_) + 1));
  if (block == nullptr) return nullptr;
  memset(block, ' ', static_cast<size_t>(columnLength_));
  memcpy(block, value, n);
  block[columnLength_] = '\0';
  return block;
}

int PFSingleColumnArray::AddFilter(const char* value, int length) {
  RAS1_DECLARE("QGN");
  if (status_ != 0) return status_;
  if (value == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input parm filter is null!");
    return 1;
  }
  if (length < 0) {
    RAS1_TRACE(RAS1_ERROR, "Input filter length is invalid!");
    return 1;
  }
  char* block = MakeCharFilter(value, length);
  if (block == nullptr) return 1;
  int result = values_.AddEntry(block, block);
  if (result == 0) {
    RAS1_TRACE(RAS1_DETAIL, "Added filter #%ld, \"%s\" ", values_.Count(), block);
    return 0;
  }
  if (result == 3) {
    RAS1_TRACE(RAS1_DETAIL, "Duplicate entry found, \"%s\" ", block);
  } else {
    RAS1_TRACE(RAS1_ERROR, "Error %d adding filter \"%s\", column %s.%s.%s", result, block,
               application_, table_, column_);
    result = 1;
  }
  free(block);
  return result;
}

void* PFSingleColumnArray::FindEntry(char* value) { return values_.FindEntry(value); }

int PFSingleColumnArray::ProcessRow(const char* row) {
  RAS1_DECLARE("QGN");
  if (status_ != 0) return 0;
  memcpy(buffer_, row + offset_, static_cast<size_t>(columnLength_));
  RAS1_TRACE(RAS1_DETAIL, "data row filter: \"%s\"", buffer_);
  return FindEntry(buffer_) != nullptr ? 1 : 0;
}

PreFilterSingleColumn::PreFilterSingleColumn(const char* application, const char* table,
                                             const char* column, int oper, int type,
                                             int columnLength, int rowLength, int offset) {
  RAS1_DECLARE("QGN");
  array_ = new (std::nothrow) PFSingleColumnArray(application, table, column, oper, type,
                                                  columnLength, rowLength, offset);
  if (array_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate PreFilterArray object!");
    RAS1_TRACE(RAS1_ERROR, "Prefiltering ignored for %s.%s.%s!", application, table, column);
  }
}

PreFilterSingleColumn::~PreFilterSingleColumn() { delete array_; }

int PreFilterSingleColumn::AddFilter(const char* value, int length) {
  return array_ != nullptr ? array_->AddFilter(value, length) : 0;
}

int PreFilterSingleColumn::ProcessRow(const char* row) {
  return array_ != nullptr ? array_->ProcessRow(row) : 1;
}
