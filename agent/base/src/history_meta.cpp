// The history metafile reader.
#include "qgn/history_meta.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "qfn/regular_file.h"

namespace {

void DeleteColumn(void* column) { delete static_cast<HistColumn*>(column); }

int TypeCode(const std::string& name) {
  struct Type {
    const char* name;
    int code;
  };
  static const Type kTypes[] = {{"struct", 0}, {"int", 1},        {"uint", 2},  {"long", 3},
                                {"ulong", 4},  {"short", 5},      {"ushort", 6}, {"float", 7},
                                {"double", 8}, {"char", 9},       {"string", 10}, {"byte", 11},
                                {"bitstring", 11}, {"utf8", 12},  {"user defined", 13}};
  for (const Type& t : kTypes) {
    if (name == t.name) return t.code;
  }
  return 0;
}

// A decimal field of the metafile; false when it is not a number.
bool Decimal(const std::string& text, int* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < 0 || v > 0x7FFFFFFF) return false;
  *value = static_cast<int>(v);
  return true;
}

}  // namespace

// ---- Columns ------------------------------------------------------------------------------------

HistColumn::HistColumn(const char* name, int length, int rowOffset, int fileOffset, int type)
    : length_(length), rowOffset_(rowOffset), fileOffset_(fileOffset), type_(type) {
  RAS1_DECLARE("QGN");
  strncpy(name_, name, sizeof name_ - 1);
  RAS1_TRACE(RAS1_DETAIL, "Allocating object @%p", static_cast<void*>(this));
}

HistColumn::~HistColumn() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Deleting object @%p", static_cast<void*>(this));
}

HistColumnList::HistColumnList() : LinkedList(DeleteColumn) {}

HistColumn* HistColumnList::findColumn(const char* name) {
  HistColumnListIter iter(this);
  while (HistColumn* column = iter.NextColumn()) {
    if (strcmp(column->Name(), name) == 0) return column;
  }
  return nullptr;
}

int HistColumnList::GetColumnInfo(const char* name, int* length, int* rowOffset, int* fileOffset,
                                  int* type) {
  RAS1_DECLARE("QGN");
  HistColumn* column = findColumn(name);
  if (column == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "history column %s not found!", name);
    return QGN_HIST_NOT_FOUND;
  }
  *length = column->Length();
  *rowOffset = column->RowOffset();
  *fileOffset = column->FileOffset();
  *type = column->Type();
  return 0;
}

// ---- Metafile ---------------------------------------------------------------------------------

int QGN_parseMetaBuffer(const char* line, QGN_HistoryData* data) {
  RAS1_DECLARE("QGN");
  data->recordLength = 0;
  std::string text(line);
  size_t pos = 0;
  for (;;) {
    size_t open = text.find('(', pos);
    if (open == std::string::npos || open - pos > 49) {
      RAS1_TRACE(RAS1_ERROR, "Parse error, opening paren not found.\n");
      return QGN_HIST_PARSE_ERROR;
    }
    std::string name = text.substr(pos, open - pos);
    size_t dot = name.find('.');
    if (dot != std::string::npos) name = name.substr(dot + 1);
    name = name.substr(0, 12);
    for (char& c : name) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));

    size_t comma1 = text.find(',', open + 1);
    size_t comma2 = comma1 == std::string::npos ? comma1 : text.find(',', comma1 + 1);
    if (comma2 == std::string::npos) {
      RAS1_TRACE(RAS1_ERROR, "Premature end of data. Comma not found.\n");
      return QGN_HIST_PARSE_ERROR;
    }
    size_t close = text.find(')', comma2 + 1);
    if (close == std::string::npos) {
      RAS1_TRACE(RAS1_ERROR, "Premature end of data. Closing paren not found.\n");
      return QGN_HIST_PARSE_ERROR;
    }
    int type = TypeCode(text.substr(open + 1, comma1 - open - 1));
    int offset = 0;
    int length = 0;
    // Offsets and lengths go into reads and copies: they must be numbers.
    if (!Decimal(text.substr(comma1 + 1, comma2 - comma1 - 1), &offset) ||
        !Decimal(text.substr(comma2 + 1, close - comma2 - 1), &length)) {
      RAS1_TRACE(RAS1_ERROR, "Parse error, bad offset or length in field %s.\n", name.c_str());
      return QGN_HIST_PARSE_ERROR;
    }
    int writeTime = name == "WRITETIME" ? 1 : 0;
    if (data->columnList != nullptr) {
      if (HistColumn* column = data->columnList->findColumn(name.c_str())) {
        // The column must fit the caller's row, and the write time its five cleared places.
        if ((data->rowSize > 0 &&
             static_cast<int64_t>(column->RowOffset()) + length > data->rowSize) ||
            (writeTime && length < 16)) {
          RAS1_TRACE(RAS1_ERROR, "Column %s of length %d does not fit the row.\n", name.c_str(),
                     length);
          return QGN_HIST_PARSE_ERROR;
        }
        column->Set(length, offset, writeTime, type);
        RAS1_TRACE(RAS1_DETAIL, "Metafile column name=<%s>,len=%d,mfoffset=%d,colflag=%d.\n",
                   name.c_str(), length, offset, writeTime);
      }
    }
    size_t after = close + 1;
    char next = after < text.size() ? text[after] : '\0';
    if (next == '\t') {
      pos = after + 1;
      continue;
    }
    if (next == '\n' || next == '\r' || next == '\0') {
      RAS1_TRACE(RAS1_DETAIL, "Found end of metafile string.\n");
      // The record must end where a 32-bit length can say.
      if (int64_t{offset} + length > 0x7FFFFFFF) {
        RAS1_TRACE(RAS1_ERROR, "Parse error, record of field %s ends past %d.\n", name.c_str(), 0x7FFFFFFF);
        return QGN_HIST_PARSE_ERROR;
      }
      data->recordLength = offset + length;
      RAS1_TRACE(RAS1_DETAIL, "History data record length set to <%d>", data->recordLength);
      break;
    }
    RAS1_TRACE(RAS1_ERROR, "Error, found unexpected char <%x>\n", static_cast<unsigned char>(next));
    return QGN_HIST_PARSE_ERROR;
  }
  // Every wanted column must lie inside a record.
  if (data->columnList != nullptr) {
    HistColumnListIter iter(data->columnList);
    while (HistColumn* column = iter.NextColumn()) {
      if (column->Length() > 0 &&
          static_cast<int64_t>(column->FileOffset()) + column->Length() > data->recordLength) {
        RAS1_TRACE(RAS1_ERROR, "Column %s lies beyond the record.\n", column->Name());
        return QGN_HIST_PARSE_ERROR;
      }
    }
  }
  return 0;
}

int QGN_OpenHistoryFiles(QGN_HistoryData* data, short which) {
  RAS1_DECLARE("QGN");
  const char* name = nullptr;
  FILE** stream = nullptr;
  if (which == 1) {
    name = data->MetaFileName;
    stream = &data->fpMetaFile;
  } else if (which == 2) {
    name = data->SourceFileName;
    stream = &data->fpSourceFile;
  } else {
    RAS1_TRACE(RAS1_ERROR, "Invalid input arg hist_file=<%d>\n", which);
    return 1;
  }
  // Both are only read, and only from a regular file.
  *stream = qfn::OpenRegularStream(name);
  if (*stream == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Error opening source file %s, errno = %d\n", name, errno);
    return QGN_HIST_IO_ERROR;
  }
  RAS1_TRACE(RAS1_DETAIL, "Opened source file %s\n", name);
  return 0;
}

int QGN_CloseHistoryFiles(QGN_HistoryData* data, short which) {
  RAS1_DECLARE("QGN");
  FILE** stream = nullptr;
  const char* name = nullptr;
  if (which == 1) {
    stream = &data->fpMetaFile;
    name = data->MetaFileName;
  } else if (which == 2) {
    stream = &data->fpSourceFile;
    name = data->SourceFileName;
  } else {
    RAS1_TRACE(RAS1_ERROR, "Invalid input arg hist_file=<%d>\n", which);
    return 1;
  }
  if (*stream != nullptr) {
    if (fclose(*stream) != 0) {
      RAS1_TRACE(RAS1_ERROR, "Error closing source file %s, errno = %d\n", name, errno);
    }
    *stream = nullptr;
  }
  return 0;
}

int QGN_ReadMetafileRecord(QGN_HistoryData* data, char* buffer, int size) {
  RAS1_DECLARE("QGN");
  if (data->fpMetaFile == nullptr || fgets(buffer, size, data->fpMetaFile) == nullptr) {
    buffer[0] = '\0';
    RAS1_TRACE(RAS1_ERROR, "Error occured reading file <%s>\n", data->MetaFileName);
    return QGN_HIST_IO_ERROR;
  }
  return 0;
}

int QGN_SetupSampleMetafile(QGN_HistoryData* data) {
  int status = QGN_OpenHistoryFiles(data, 1);
  if (status != 0) return status;
  char line[QGN_HIST_META_LINE + 1];
  status = QGN_ReadMetafileRecord(data, line, sizeof line);
  if (status == 0) status = QGN_parseMetaBuffer(line, data);
  QGN_CloseHistoryFiles(data, 1);
  return status;
}

int QGN_ReadHistoryRecord(QGN_HistoryData* data, char* buffer) {
  RAS1_DECLARE("QGN");
  size_t wanted = static_cast<size_t>(data->recordLength);
  size_t got = data->fpSourceFile != nullptr ? fread(buffer, 1, wanted, data->fpSourceFile) : 0;
  if (got == wanted && wanted > 0) return 0;
  if (data->fpSourceFile != nullptr && feof(data->fpSourceFile)) return QGN_HIST_END;
  RAS1_TRACE(RAS1_ERROR, "Error reading file=%s,errno=%d, expected %d bytes, read %d bytes\n",
             data->SourceFileName, errno, data->recordLength, static_cast<int>(got));
  return QGN_HIST_IO_ERROR;
}

int QGN_ReadHistoryRecords(QGN_HistoryData* data, char* buffer, size_t records, size_t* got) {
  RAS1_DECLARE("QGN");
  *got = 0;
  size_t length = data->recordLength > 0 ? static_cast<size_t>(data->recordLength) : 0;
  size_t wanted = length * records;
  size_t read = data->fpSourceFile != nullptr && wanted > 0
                    ? fread(buffer, 1, wanted, data->fpSourceFile)
                    : 0;
  if (length > 0) *got = read / length;
  if (read == wanted && wanted > 0) return 0;
  // A short read at the end of the file: its whole records stand, a partial last one is
  // not a record, as with one read per record.
  if (data->fpSourceFile != nullptr && feof(data->fpSourceFile)) return QGN_HIST_END;
  RAS1_TRACE(RAS1_ERROR, "Error reading file=%s,errno=%d, expected %d bytes, read %d bytes\n",
             data->SourceFileName, errno, data->recordLength,
             static_cast<int>(length > 0 ? read % length : 0));
  return QGN_HIST_IO_ERROR;
}

void QGN_CopyHistoryColumn(HistColumn* column, char* row, const char* record) {
  if (column->Length() == 0) return;
  memcpy(row + column->RowOffset(), record + column->FileOffset(),
         static_cast<size_t>(column->Length()));
  // The write time loses its seconds and its index within the write.
  if (column->WriteTime()) memcpy(row + column->RowOffset() + 11, "00000", 5);
}

int QGN_ReadHistoryRow(QGN_HistoryData* data, char* row, char* buffer, HistColumnListIter* iter) {
  int status = QGN_ReadHistoryRecord(data, buffer);
  if (status != 0) return status;
  iter->Reset();
  while (HistColumn* column = iter->NextColumn()) QGN_CopyHistoryColumn(column, row, buffer);
  return 0;
}

int Print_QGN_HistoryData(QGN_HistoryData* data) {
  RAS1_DECLARE("QGN");
  if (data == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input parm histdata is NULL");
    return 1;
  }
  RAS1_TRACE(RAS1_DETAIL,
             "QGN_HistoryData struct @%p columnList=%p, tablename=%s, SourceFileName=%s, "
             "MetaFileName=%s\n",
             static_cast<void*>(data), static_cast<void*>(data->columnList), data->tablename,
             data->SourceFileName, data->MetaFileName);
  RAS1_TRACE(RAS1_DETAIL, "fpSourceFile=%p, fpMetaFile=%p, recordLength=%d, request_type=%d\n",
             static_cast<void*>(data->fpSourceFile), static_cast<void*>(data->fpMetaFile),
             data->recordLength, data->request_type);
  return 0;
}
