// The READHIST request: set-up from the instructions and the metafile, and the read of
// the whole history file under the history-file lock.
#include "readhist_request.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/ffdc.h"
#include "qgn/node.h"
#include "qgn/status.h"

namespace {

constexpr uint32_t kSetupFailed = 1;
constexpr uint32_t kNoOriginNode = 2;
constexpr uint32_t kReadFailed = QGN_HIST_IO_ERROR;
constexpr uint32_t kValidateSize = 0x2000000;
constexpr short kDataFile = 2;
constexpr int kNoThreshold = 8;
constexpr uint32_t kRowGrowth = 5;
// Result columns are described with 16-bit offsets and lengths.
constexpr int64_t kMaxRowSize = 0x7FFF;
// The file is read in blocks of whole records of about this size.
constexpr size_t kReadBlockBytes = 256u << 10;
// The most row buffer reserved ahead of the rows, from the file's size.
constexpr uint64_t kPresizeMostBytes = 256u << 20;

// The column's value as its type, when the column is wide enough to hold one.
template <class T>
bool ValueAt(const char* field, const ColumnInfo& info, T* value) {
  if (info.length < static_cast<int>(sizeof(T))) return false;
  memcpy(value, field, sizeof(T));
  return true;
}

template <class T>
int NumericException(const char* field, const ColumnInfo& info, _IntfOper op, const char* value) {
  T number{};
  return ValueAt(field, info, &number) ? vexo::IsException(op, number, value) : 1;
}

}  // namespace

qrm_readhist::qrm_readhist(StartDetail start, ContextInfo* context, TableManager* manager)
    : vexo(std::move(start), context, manager) {
  SetAllocationDefault(kRowGrowth);
  columns_.reset(new (std::nothrow) HistColumnList());
  if (columns_ == nullptr) Throw(VEXO_STATUS_NO_STORAGE, __FILE__, __LINE__);
  history_.columnList = columns_.get();
  history_.request_type = static_cast<int16_t>(_get_sampletype());
  TakeSampleConstructor();
}

qrm_readhist::~qrm_readhist() { QGN_CloseHistoryFiles(&history_, kDataFile); }

void qrm_readhist::TakeSampleConstructor() {
  RAS1_DECLARE("QGN");
  uint32_t status = ParseHistreadInstructions(_get_instructions(), &instructions_);
  if (status == 0) {
    lockTableName_ = instructions_.table;
    memcpy(history_.tablename, instructions_.table.c_str(), instructions_.table.size() + 1);
    for (const HistreadColumn& wanted : instructions_.columns) {
      auto* column = new (std::nothrow) HistColumn(wanted.name.c_str(), 0, wanted.rowOffset, 0, 0);
      if (column == nullptr || columns_->AppendEntry(column) != 0) {
        RAS1_TRACE(RAS1_ERROR, "Could not create HistColumn object.\n");
        delete column;
        status = kSetupFailed;
        break;
      }
      columnOrder_.push_back(column);
    }
  }
  if (status == 0) {
    SetFilenames();
    status = static_cast<uint32_t>(SetupSample());
  }
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error in request setup, table %s. Setting error status to %u.\n",
               history_.tablename, status);
    readStatus_ = status;
  }
  Print_QGN_HistoryData(&history_);
}

void qrm_readhist::SetFilenames() {
  RAS1_DECLARE("QGN");
  std::string path;
  const char* directory = Novem_GetHistoryPath();
  if (directory != nullptr && directory[0] != '\0') {
    path = directory;
    if (path.back() != '/') path += '/';
  }
  path += instructions_.table;
  std::string meta = path + ".hdr";
  // The table name has at most 12 characters, so only an overlong directory is cut.
  snprintf(history_.SourceFileName, sizeof history_.SourceFileName, "%s", path.c_str());
  snprintf(history_.MetaFileName, sizeof history_.MetaFileName, "%s", meta.c_str());
  RAS1_TRACE(RAS1_DETAIL, "Setting Datafile <%s>, Metafile <%s>\n", history_.SourceFileName,
             history_.MetaFileName);
}

int qrm_readhist::SetupSample() {
  RAS1_DECLARE("QGN");
  int status = QGN_SetupSampleMetafile(&history_);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Metafile parser returned error code %u!\n", status);
    return status;
  }
  // The row holds every column: its size is the furthest end of any of them, which is
  // not always the end of the column placed last.
  int64_t rowSize = 0;
  HistColumnListIter iter(columns_.get());
  while (HistColumn* column = iter.NextColumn()) {
    RAS1_TRACE(RAS1_DETAIL, "History column of <%s>,len=%d,dsoffset=%d,mfoffset=%d\n",
               column->Name(), column->Length(), column->RowOffset(), column->FileOffset());
    int64_t end = int64_t{column->RowOffset()} + column->Length();
    if (end > rowSize) rowSize = end;
  }
  if (rowSize > kMaxRowSize) {
    RAS1_TRACE(RAS1_ERROR, "Row size %lld of table %s is beyond %lld bytes.",
               static_cast<long long>(rowSize), history_.tablename,
               static_cast<long long>(kMaxRowSize));
    return kSetupFailed;
  }
  SetRowSize(static_cast<unsigned long>(rowSize));
  RAS1_TRACE(RAS1_DETAIL, "Row size set to %d, table %s", static_cast<int>(rowSize),
             history_.tablename);

  emitBuffer_.reset(new (std::nothrow) char[static_cast<size_t>(rowSize) + 1]);
  if (emitBuffer_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate emit buffer, %d bytes, table %s.",
               static_cast<int>(rowSize), history_.tablename);
    return kSetupFailed;
  }
  RAS1_TRACE(RAS1_DETAIL, "Allocating history read buffer of %d bytes, table %s.",
             history_.recordLength, history_.tablename);
  // Whole records fill the read block, up to its cap; one record when it is larger.
  size_t recordLength = static_cast<size_t>(std::max(history_.recordLength, 1));
  blockRecords_ = std::max<size_t>(1, kReadBlockBytes / recordLength);
  size_t blockBytes = blockRecords_ * recordLength;
  recordBuffer_.reset(new (std::nothrow) char[blockBytes + 1]);
  if (recordBuffer_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR,
               "Can't allocate history file read buffer, %d bytes, table %s. Unable to continue!",
               static_cast<int>(blockBytes), history_.tablename);
    return kSetupFailed;
  }
  if (instructions_.nodeListPrefilter) return buildPreFilterList();
  return 0;
}

int qrm_readhist::buildPreFilterList() {
  RAS1_DECLARE("QGN");
  int length = 0, rowOffset = 0, fileOffset = 0, type = 0;
  if (columns_->GetColumnInfo("ORIGINNODE", &length, &rowOffset, &fileOffset, &type) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to find ORIGINNODE object, can't build prefilter, %s.%s!", "*",
               history_.tablename);
    return kNoOriginNode;
  }
  prefilter_.reset(new (std::nothrow)
                       PreFilterSingleColumn("*", history_.tablename, "ORIGINNODE", 1, IntfChar,
                                             length, static_cast<int>(DataSize()), rowOffset));
  if (prefilter_ == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Can't allocate PreFilterData object, no prefilters for %s.%s", "*",
               history_.tablename);
    return kSetupFailed;
  }
  const char* destination = DestinationNode();
  if (destination[0] != '\0') {
    prefilter_->AddFilter(destination, static_cast<int>(strlen(destination)));
    return 0;
  }
  ResetGetSubnode();
  for (const char* node = GetSubnode(); node != nullptr && node[0] != '\0'; node = GetSubnode())
    prefilter_->AddFilter(node, static_cast<int>(strlen(node)));
  return 0;
}

int qrm_readhist::TakeSample() {
  RAS1_DECLARE("QGN");
  AgentServices* services = Novem_AgentServices();
  uint32_t reserved = 0;
  bool locked = false;
  if (readStatus_ == 0) {
    if (services->LockHistoryFile(0, lockTableName_.c_str(), &reserved) == 0) {
      locked = true;
      services->ValidateHistoryFile(kValidateSize, history_.SourceFileName, history_.recordLength,
                                    history_.tablename);
      readStatus_ = static_cast<uint32_t>(QGN_OpenHistoryFiles(&history_, kDataFile));
    } else {
      readStatus_ = kSetupFailed;
    }
  }
  if (readStatus_ == 0) readStatus_ = static_cast<uint32_t>(ReadWholeFile());
  QGN_CloseHistoryFiles(&history_, kDataFile);
  if (locked) services->UnlockHistoryFile(0, lockTableName_.c_str(), &reserved);
  if (readStatus_ != 0) {
    RAS1_TRACE(RAS1_ERROR, "Stopping READHIST request <%u>, table %s, with status <%u>.\n",
               ProxyRequest(), history_.tablename, readStatus_);
    if (Stopped(readStatus_) != 0)
      RAS1_TRACE(RAS1_ERROR, "Could not stop request <%u>\n", ProxyRequest());
  }
  return static_cast<int>(readStatus_);
}

int qrm_readhist::ReadWholeFile() {
  RAS1_DECLARE("QGN");
  PresizeRows();
  const size_t recordLength = static_cast<size_t>(history_.recordLength);
  // The request's own checks are the same for every row of the sample: asked once.
  const bool checkRows = !PassesEveryRow();
  for (;;) {
    // Records are read a block at a time; each one becomes a history row: its columns
    // copied from the record, in the list's order (taken from columnOrder_, which needs
    // no lock of the list per column). The row is built in the sample buffer's free row
    // when it has one, so that a kept row is not copied a second time.
    size_t records = 0;
    int status = QGN_ReadHistoryRecords(&history_, recordBuffer_.get(), blockRecords_, &records);
    for (size_t i = 0; i < records; ++i) {
      const char* record = recordBuffer_.get() + i * recordLength;
      char* row = FreeRow();
      if (row == nullptr) row = emitBuffer_.get();
      memset(row, 0, DataSize());
      for (HistColumn* column : columnOrder_) QGN_CopyHistoryColumn(column, row, record);
      int added = AddData(row, checkRows);
      if (added != 0) return added;
    }
    if (status == QGN_HIST_END) {
      RAS1_TRACE(RAS1_DETAIL, "No more rows to read,\n");
      return 0;
    }
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error status %d returned from QGN_HistoryProcess, table %s!", status,
                 history_.tablename);
      return static_cast<int>(kReadFailed);
    }
  }
}

// An empty row buffer is sized once for the records the file holds, up to a cap, so that
// a large file's rows are not copied on each growth; the pages of rows a filter drops are
// never touched. Past the cap the buffer grows by the rows it holds.
void qrm_readhist::PresizeRows() {
  struct stat info {};
  if (NumRowsAllocated() != 0 || history_.fpSourceFile == nullptr || DataSize() == 0 ||
      history_.recordLength <= 0 || fstat(fileno(history_.fpSourceFile), &info) != 0 ||
      info.st_size <= 0)
    return;
  uint64_t records =
      static_cast<uint64_t>(info.st_size) / static_cast<uint64_t>(history_.recordLength);
  records = std::min<uint64_t>(records, kPresizeMostBytes / DataSize());
  SetAllocationDefault(std::max<uint64_t>(records, kRowGrowth));
}

int qrm_readhist::AddData(char* row, bool checkRow) {
  RAS1_DECLARE("QGN");
  if (prefilter_ != nullptr && prefilter_->ProcessRow(row) != 1) return 0;
  if (checkRow && !CheckForException(row)) return 0;
  RAS1_TRACE(RAS1_DETAIL, "Passing row to InsertRow().");
  // A whole history file can hold millions of rows: past the first few, the buffer grows
  // by the rows it holds, so that the copies on growth stay linear in the file's size.
  if (NumRowsAllocated() > kRowGrowth) SetAllocationDefault(NumRowsAllocated());
  return row == FreeRow() ? CommitRow() : InsertRow(row);
}

int qrm_readhist::NumColumns() { return columns_ != nullptr ? columns_->NumEntries() : 0; }

int qrm_readhist::GetColumnInfo(ColumnInfo* info, int index) {
  if (index < 0 || index >= NumColumns() || static_cast<size_t>(index) >= columnOrder_.size())
    return VEXO_ST_NO_CLOSE;
  HistColumn* column = columnOrder_[static_cast<size_t>(index)];
  info->name = column->Name();
  info->type = static_cast<IntfDtype>(column->Type());
  info->length = static_cast<int16_t>(column->Length());
  info->offset = static_cast<int16_t>(column->RowOffset());
  return 0;
}

int qrm_readhist::ColumnIsException(char* row, const char* column, _IntfOper op,
                                    const char* value) {
  RAS1_DECLARE("QGN");
  ColumnInfo info{};
  if (static_cast<int>(op) == kNoThreshold || GetColumnInfoByName(&info, column) != 0) return 0;
  const char* field = row + info.offset;
  int status = 1;
  switch (info.type) {
    case IntfInt:
    case IntfLong:
      status = NumericException<int32_t>(field, info, op, value);
      break;
    case IntfUint:
    case IntfUlong:
      status = NumericException<uint32_t>(field, info, op, value);
      break;
    case IntfShort:
      status = NumericException<int16_t>(field, info, op, value);
      break;
    case IntfUshort:
      status = NumericException<uint16_t>(field, info, op, value);
      break;
    case IntfFloat:
      status = NumericException<float>(field, info, op, value);
      break;
    case IntfDouble:
      status = NumericException<double>(field, info, op, value);
      break;
    case IntfChar:
    case IntfString:
      status = IsException(op, field, value, info.length);
      break;
    default:
      break;
  }
  RAS1_TRACE(RAS1_DETAIL, "%s;%d;%s: status=%d", column, static_cast<int>(op), value, status);
  return status;
}

void qrm_readhist::PrintSelf() {
  RAS1_DECLARE("QGN");
  if ((RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) == 0) return;
  RAS1_Printf(&RAS1__EPB_, __LINE__, "qrm_readhist @%p <%u,%u>\n", static_cast<void*>(this),
              ProxyRequest(), Handle());
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\t::appl=%s,table=%s,interval=%d,samptype=%d\n",
              ApplicationName(), TableName(), Interval(), _get_sampletype());
  RAS1_Printf(&RAS1__EPB_, __LINE__, "\t\tcount=%d, allocated=%d, allocSize=%d\n", NumDataItems(),
              NumRowsAllocated(), AllocationDefault());
  DumpThresholds();
}
