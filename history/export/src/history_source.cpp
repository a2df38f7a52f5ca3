// Reading short-term history files back for an export, and trimming them afterwards.
#include "qys/history_source.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "history_file_reader.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qys/config.h"
#include "qys/file_locks.h"
#include "qys/settings.h"
#include "qys/size_guard.h"

namespace {

// Lets ReadHistDir run once, however many sources are created.
int32_t g_gate = 0;
std::string g_histDir;

// An unset variable gives an empty directory, and HistoryFilePath then uses file names as they are
// given.
void ReadHistDir(void*) {
  const char* dir = BSS1_GetEnv("VEXO_HIST_DIR", nullptr);
  g_histDir = dir ? dir : "";
}

constexpr size_t kMetafileLimit = 65536;  // a metafile is one line of column descriptions
constexpr int kMaxResyncs = 12;
constexpr int kAttempts = 6;

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Byte tests on eight bytes at once: a byte's high bit in the mask marks a hit, and a
// hit in one byte can mark the bytes above it too, which leaves the answer "some byte".
constexpr uint64_t kOnes = 0x0101010101010101u;
constexpr uint64_t kHighBits = 0x8080808080808080u;

// Some byte below n (n at most 128).
constexpr bool AnyByteBelow(uint64_t word, uint8_t n) {
  // Taking n from a smaller byte borrows and sets its high bit: 0x2F - 0x30 gives 0xFF, while 0x30
  // - 0x30 gives 0. Masking with ~word drops bytes of 0x80 and above, which are not below n.
  return ((word - kOnes * n) & ~word & kHighBits) != 0;
}
// Some byte above n (n at most 127).
constexpr bool AnyByteAbove(uint64_t word, uint8_t n) {
  // The sum reaches the high bit just above n: for '9' (57) the addend is 70, so 57 gives 127 and
  // 58 gives 128. Joining in the word itself catches bytes that already have the high bit, whose
  // sum may wrap.
  return (((word + kOnes * (127u - n)) | word) & kHighBits) != 0;
}

bool OnlyDigits(uint64_t word) { return !AnyByteBelow(word, '0') && !AnyByteAbove(word, '9'); }

// Retries a failing file operation after 2 seconds, at most kAttempts times.
template <typename Operation>
bool Retry(Operation op) {
  // There is no sleep after the last attempt, so an operation that keeps failing costs five waits,
  // about 10 seconds, in the calling thread.
  for (int attempt = 1; attempt <= kAttempts; ++attempt) {
    if (op()) return true;
    if (attempt < kAttempts) BSS1_Sleep(2);
  }
  return false;
}

// A file created for binary writing with the permissions of another open file, so that
// a trimmed file stays as private as it was.
FILE* CreateLike(const std::string& path, int like) {
  // Works on the open descriptor, so the mode is that of the file being read even if its name
  // changes. If fstat fails, 0666 is used; in both cases the process umask still applies.
  struct stat info {};
  const mode_t mode = fstat(like, &info) == 0 ? (info.st_mode & 0777) : 0666;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return nullptr;
  FILE* file = fdopen(fd, "wb");
  // A failed fdopen does not take over the descriptor, so it must be closed here or it would leak.
  if (file == nullptr) ::close(fd);
  return file;
}

}  // namespace

int initJQHistorySource() {
  BSS1_InitializeOnce(&g_gate, ReadHistDir, nullptr, __FILE__, __LINE__);
  return 0;
}

// Initialises the directory itself, so it also works before any source exists. With the directory
// "hist" the name "ABC" becomes "hist\ABC" before the conversion to a native path.
std::string HistoryFilePath(const std::string& name) {
  initJQHistorySource();
  return qfn::NativePath(g_histDir.empty() ? name : g_histDir + "\\" + name);
}

JQHistorySource::JQHistorySource(JQExporterParameters* parameters) : JQDataSource(parameters) {
  initJQHistorySource();
  if (TheGlobalParms != nullptr) retention_ = TheGlobalParms->getHistRetention();
}

// A lock left behind would make the next thread that asks for this file wait for ever.
JQHistorySource::~JQHistorySource() {
  if (lockHeld_) QYS_UnlockHistoryFile(0, lockName_.c_str(), nullptr);
}

// Turns the names into paths. An empty metafile name means the data file plus ".hdr". An empty
// rename name means ".old", and "NO" in any case leaves renameFile_ empty, which renameHistoryFile
// reports as QYS_NO_RENAME_FILE.
JQXCode JQHistorySource::specifyConnectionParameters(const char* historyFile, const char* metaFile,
                                                     const char* renameFile, const char* appl, const char* table,
                                                     const char* object) {
  RAS1_DECLARE("QYS");
  JQDataSource::specifyConnectionParameters(object, appl, table);
  if (historyFile == nullptr || *historyFile == '\0' || std::strlen(historyFile) > 21) {
    RAS1_TRACE(RAS1_ERROR, "Unable to set fileLockName");
    return JQX_InternalError;
  }
  dataFile_ = HistoryFilePath(historyFile);
  metaFile_ = (metaFile != nullptr && *metaFile) ? HistoryFilePath(metaFile) : dataFile_ + ".hdr";
  if (renameFile == nullptr || *renameFile == '\0') {
    renameFile_ = dataFile_ + ".old";
  } else if (strcasecmp(renameFile, "NO") == 0) {
    renameFile_.clear();
    RAS1_TRACE(RAS1_FLOW, "History file will not be renamed");
  } else {
    renameFile_ = HistoryFilePath(renameFile);
  }
  // The lock goes by the name as given, not by the full path. The lock table compares names
  // exactly, so everyone who shares the file has to use the same spelling.
  lockName_ = historyFile;
  return 0;
}

JQXCode JQHistorySource::queryMetaFile(int* out) {
  *out = 0;
  File meta(qfn::OpenRegularStream(metaFile_));
  return meta ? 0u : static_cast<JQXCode>(JQX_MetafileNotfound);
}

JQXCode JQHistorySource::describeColumns() {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_FLOW, "Begin export for %s", table_.c_str());
  if (schema_ == nullptr) {
    schema_ = new (std::nothrow) ColumnSchema(format_);
    if (schema_ == nullptr) return setError(JQX_NoMemory, JQX_Error, __func__, __LINE__, "Unable to Allocate Storage");
  }
  File meta(qfn::OpenRegularStream(metaFile_));
  if (!meta) {
    char text[600];
    std::snprintf(text, sizeof text, "Unable to open Metafile \"%s\" ", metaFile_.c_str());
    setError(JQX_MetafileNotfound, JQX_Warning, __func__, __LINE__, text);
    return JQX_MetafileNotfound;
  }
  std::string text;
  char chunk[4096];
  size_t got;
  // Reading stops soon after the limit is passed, so a huge file is not loaded: the text ends at
  // 65536 + 4096 bytes at most and is refused below.
  while ((got = std::fread(chunk, 1, sizeof chunk, meta.get())) > 0 && text.size() <= kMetafileLimit)
    text.append(chunk, got);
  if (text.empty()) {
    JQXCode code = std::ferror(meta.get()) ? JQX_MetafileIOError : JQX_EndOfData;
    RAS1_TRACE(RAS1_ERROR, "Metafile read gave status %u", code);
    return setError(JQX_MetafileIOError, JQX_Error, __func__, __LINE__, "Unable to read history metafile");
  }
  if (text.size() > kMetafileLimit)
    return setError(JQX_MetafileFormatError, JQX_Error, __func__, __LINE__, "Unable to parse history metafile");
  meta.reset();
  // The added tab ends the last field as well, so the search in the loop finds a tab each time.
  text += '\t';
  size_t start = 0;
  while (start < text.size()) {
    size_t tab = text.find('\t', start);
    std::string field = text.substr(start, tab - start);
    start = tab + 1;
    if (field.find_first_not_of(" \r\n") == std::string::npos) continue;
    char name[129] = {}, type[16] = {};
    // The numbers are 16 bits wide but their sum is taken as int, so it cannot wrap: offset 32760
    // with length 8 gives 32768 and is refused.
    int16_t offset = 0, length = 0;
    // Widths keep every name inside its buffer; a longer one does not parse.
    if (std::sscanf(field.c_str(), " %128[^( ] ( %15[^, ] , %hd , %hd )", name, type, &offset, &length) < 4 ||
        offset < 0 || length < 1 || offset + length > 32767)
      return setError(JQX_MetafileFormatError, JQX_Error, __func__, __LINE__, "Unable to parse history metafile");
    std::string table, column;
    const char* dot = std::strchr(name, '.');
    if (dot == nullptr) {
      column = name;
      table = table_;
    } else {
      table.assign(name, static_cast<size_t>(dot - name));
      column = dot + 1;
      if (table.size() > 64 || column.empty() || column.size() > 64)
        return setError(JQX_MetafileFormatError, JQX_Error, __func__, __LINE__, "Unable to parse history metafile");
      // The first table name found stands in when the caller gave none, and later columns without
      // a table take it over. A name such as ".COL" uses it too.
      if (!table.empty() && table_.empty()) table_ = table;
      if (table.empty()) table = table_;
    }
    // Zero stands for a type that is not recognised. "int" goes by its length, 4, 2 or 1 byte; an
    // "int" of length 3 stays at zero, and the metafile is refused.
    int16_t dsType = 0;
    if (strcasecmp(type, "char") == 0) dsType = QYS_DS_CHAR;
    else if (strcasecmp(type, "utf8") == 0) dsType = QYS_DS_UTF8;
    else if (strcasecmp(type, "int") == 0)
      dsType = length == 4 ? QYS_DS_INTEGER : length == 2 ? QYS_DS_SMALLINT : length == 1 ? QYS_DS_BITSTRING : 0;
    else if (strcasecmp(type, "long") == 0) dsType = QYS_DS_INTEGER;
    else if (strcasecmp(type, "short") == 0) dsType = QYS_DS_SMALLINT;
    // The agent's own history writer names its unsigned columns so: take them as the
    // signed types of their width, or no table with such a column could be uploaded.
    else if (strcasecmp(type, "ulong") == 0 || (strcasecmp(type, "uint") == 0 && length == 4))
      dsType = QYS_DS_INTEGER;
    else if (strcasecmp(type, "ushort") == 0 || (strcasecmp(type, "uint") == 0 && length == 2))
      dsType = QYS_DS_SMALLINT;
    else if (strcasecmp(type, "byte") == 0 || strcasecmp(type, "bitstring") == 0) dsType = QYS_DS_BITSTRING;
    if (dsType == 0) {
      RAS1_TRACE(RAS1_ERROR, "Invalid history metafile dtype:%s, len:%d, col:\"%s\", table:\"%s\"", type, length,
                 column.c_str(), table.c_str());
      return setError(JQX_MetafileFormatError, JQX_Error, __func__, __LINE__, "Unable to parse history metafile");
    }
    // Upper case makes the comparison with ORIGINNODE independent of the metafile's spelling. The
    // cast is needed because toupper is not defined for negative char values.
    for (char& c : column) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Kept so that isCurrRowValid can look for control bytes in this column.
    if (column == "ORIGINNODE") {
      originOffset_ = offset;
      originLength_ = length;
    }
    if (JQXCode status = schema_->describeProperty(0, dsType, 0, object_.c_str(), nullptr, appl_.c_str(),
                                                   table.c_str(), column.c_str(), length, 0, 0, offset))
      return status;
  }
  writeTime_ = schema_->getWriteTime();
  samples_ = schema_->getSamples();
  globalTimestamp_ = schema_->getGlobalTimestamp();
  const JQExporterColumn* tmzDiff = schema_->getTmzDiff();
  // The row checks read fixed positions: TMZDIFF in bytes 0 to 3, WRITETIME in bytes 4 to 19,
  // SAMPLES and INTERVAL in the last eight. These make up the 28 bytes required below. Without
  // this layout rows are not validated, and open starts from the beginning.
  writerLayout_ = tmzDiff != nullptr && tmzDiff->inputOffset == 0 && tmzDiff->dataLength == 4 &&
                  writeTime_ != nullptr && writeTime_->inputOffset == 4 &&
                  writeTime_->dataLength == 16;
  // The reader relies on TMZDIFF and WRITETIME first and SAMPLES and INTERVAL last.
  if (schema_->getInputRowLength() < 28)
    return setError(JQX_MetafileFormatError, JQX_Error, __func__, __LINE__, "Unable to parse history metafile");
  if (object_.empty() && schema_->getObjectName()[0] != '\0') object_ = schema_->getObjectName();
  if (object_.empty()) {
    RAS1_TRACE(RAS1_ERROR, "Unable to Resolve Object Name from Metafile \"%s\"", metaFile_.c_str());
    return JQX_NoObjectResolution;
  }
  return 0;
}

// Prepares the schema, the buffer and the filters for reading. Each step needs the one before: the
// row length comes from the schema, and the filters point to columns bound to the buffer. The trim
// path uses it too, with a null exporter.
JQXCode JQHistorySource::startSession(JQDataExporter* exporter, int32_t format) {
  RAS1_DECLARE("QYS");
  exporter_ = exporter;
  format_ = format;
  if (JQXCode status = describeColumns()) return status;
  rowLength_ = schema_->getInputRowLength();
  // Room for two rows: the current one in front, to which the columns are bound, and the one read
  // ahead behind it. The buffer must not be resized while the columns are bound, or their pointers
  // would be left dangling.
  buffer_.assign(2 * static_cast<size_t>(rowLength_), 0);
  schema_->bindInputColumns(buffer_.data());
  timeFilter_ = nullptr;
  numberFilter_ = nullptr;
  numberFilterLength_ = 0;
  if (parameters_ == nullptr || !parameters_->isQueryLastTimestamp()) {
    RAS1_TRACE(RAS1_DETAIL, "Filtering on WRITETIME");
    // The filter points into the front row, so it shows the time of whichever row was read last.
    // Sixteen bytes are required because the comparisons read that many.
    if (writeTime_ != nullptr && writeTime_->dataLength >= 16) timeFilter_ = writeTime_->inputData;
    if (samples_ == nullptr) {
      RAS1_TRACE(RAS1_DETAIL, "SAMPLES column filtering not available for \"%s\"", object_.c_str());
    } else if (samples_->dataLength != 4) {
      RAS1_TRACE(RAS1_ERROR, "Unexpected SAMPLES data length: %d, can't filter on row counter.", samples_->dataLength);
    } else {
      numberFilter_ = samples_->inputData;
      numberFilterLength_ = 4;
    }
  } else {
    RAS1_TRACE(RAS1_DETAIL, "Filtering on Global_Timestamp");
    if (globalTimestamp_ != nullptr && globalTimestamp_->dataLength >= 16) timeFilter_ = globalTimestamp_->inputData;
  }
  return 0;
}

// Sets the point from which rows are exported. A writer's file continues at the saved mark;
// without a saved record it starts at sixteen '0' characters, which no timestamp made of digits
// sorts below. A failed lookup is returned as an error instead of exporting everything again.
JQXCode JQHistorySource::open(ColumnSchema** schema) {
  RAS1_DECLARE("QYS");
  uint8_t data[24] = {};
  JQXCode status = 0;
  // A file of another layout than the writer's is no growing history but a file rewritten
  // for each export (the SOAP engine's snapshot): all its rows go every time, those of the
  // same second as the last export's too.
  if (!writerLayout_) {
    setStartMark("0000000000000000", 0);
  } else if (locateConfigRecord(QYS_HISTORYCONFIG2, object_.c_str(), data, &status)) {
    // The record holds a little-endian row number and then 16 characters of time, as close()
    // writes it.
    uint32_t number = qfn::LoadLE32(data);
    setStartMark(reinterpret_cast<const char*>(data + 4), number);
  } else if (status != 0) {
    return status;
  } else {
    setStartMark("0000000000000000", 0);
  }
  RAS1_TRACE(RAS1_FLOW, "Starting export at %s, row %u for %s", startTime_, startNumber_, object_.c_str());
  *schema = schema_;
  return 0;
}

// Has to run before each pass over a file, as openSource and copyHistoryFile do, because both
// passes share these members. The buffer is zeroed in place so the bound columns stay valid.
void JQHistorySource::resetReadState() {
  readOffset_ = 0;
  // The first read fetches two rows, the current one and the one ahead; later reads fetch one,
  // unless a resynchronisation asks for another amount.
  readLength_ = 2 * static_cast<size_t>(rowLength_);
  valid_ = 0;
  totalRead_ = 0;
  filePos_ = 0;
  recovering_ = false;
  eof_ = false;
  frontStartChecked_ = nextStartValid_ = false;
  std::fill(buffer_.begin(), buffer_.end(), 0);
  // The row check asks the locale once per byte value, not once per byte read; when the
  // locale's control characters are the C locale's, many bytes are tested at once.
  plainControls_ = true;
  for (int b = 0; b < 256; ++b) {
    // One byte value that differs from the C locale's set is enough to turn the sixteen-byte test
    // off for this pass.
    controlByte_[static_cast<size_t>(b)] = std::iscntrl(b) != 0;
    plainControls_ =
        plainControls_ && controlByte_[static_cast<size_t>(b)] == (b < 0x20 || b == 0x7F);
  }
}

// The lock is taken before the file is opened and stays held until closeSource, so nobody using
// the same lock can trim or replace the file in the middle of an export. A failed open gives it
// back at once.
JQXCode JQHistorySource::openSource() {
  RAS1_DECLARE("QYS");
  if (lockName_.empty()) {
    RAS1_TRACE(RAS1_ERROR, "fileLockName not set for %s, unable to call QYS_LockHistoryFile", dataFile_.c_str());
    return JQX_InternalError;
  }
  uint32_t reserved = 0;
  if (uint32_t rc = QYS_LockHistoryFile(0, lockName_.c_str(), &reserved)) {
    RAS1_TRACE(RAS1_ERROR, "QYS_LockHistoryFile returned error %u for %s, object %s", rc, lockName_.c_str(),
               object_.c_str());
    return JQX_InternalError;
  }
  lockHeld_ = true;
  data_ = std::make_unique<HistoryFileReader>(qfn::OpenRegularStream(dataFile_));
  if (!*data_) {
    data_.reset();
    char text[600];
    std::snprintf(text, sizeof text, "Unable to open history data file <%s>", dataFile_.c_str());
    JQXCode status = setError(JQX_HistoryFileNotfound, JQX_Error, __func__, __LINE__, text);
    QYS_UnlockHistoryFile(0, lockName_.c_str(), &reserved);
    lockHeld_ = false;
    return status;
  }
  resetReadState();
  rowsFetched_ = rowsSkipped_ = corruptedRows_ = 0;
  return 0;
}

// Closes the file before giving up the lock, so the next holder does not meet this reader's open
// stream. With neither a file nor a lock it returns 0.
JQXCode JQHistorySource::closeSource() {
  RAS1_DECLARE("QYS");
  JQXCode result = 0;
  if (data_) {
    bool closed = data_->Close();
    data_.reset();
    if (!closed) {
      RAS1_TRACE(RAS1_ERROR, "closeHistoryFile returned error status %d for %s", JQX_HistoryCloseError,
                 dataFile_.c_str());
      result = JQX_InternalError;
    }
  }
  if (lockHeld_) {
    if (uint32_t rc = QYS_UnlockHistoryFile(0, lockName_.c_str(), nullptr)) {
      RAS1_TRACE(RAS1_ERROR, "QYS_UnlockHistoryFile returned error %u for %s, object %s", rc, lockName_.c_str(),
                 object_.c_str());
      result = JQX_InternalError;
    }
    lockHeld_ = false;
  }
  return result;
}

// Delivers the next row at the front of the buffer. Reaching the end clears the export limit,
// which close() checks before it trims. Errors other than end of data are turned into a history
// I/O error.
JQXCode JQHistorySource::fetch() {
  if (!data_) return JQX_EndOfData;
  JQXCode status = readAheadRow(*data_, dataFile_.c_str());
  if (status == 0) ++rowsFetched_;
  else if (status == JQX_EndOfData) clearExportLimit();
  else status = HistoryError(status, "readHistoryFile");
  return status;
}

JQXCode JQHistorySource::HistoryError(JQXCode code, const char* where) {
  RAS1_DECLARE("QYS");
  RAS1_TRACE(RAS1_ERROR, "History File I/O Error Code = %u\n", code);
  return setError(JQX_HistoryIOError, JQX_Error, where, __LINE__, "History file I/O error");
}

// Looks at the first 20 bytes of a row, which the caller must have available. The leading number
// must be a multiple of 900 from -50400 to 43200, so -3600 passes and 1000 does not; then come 16
// digits, the first of them 0 or 1.
bool JQHistorySource::isRowStartValid(const uint8_t* row) const {
  int32_t tmz = static_cast<int32_t>(qfn::LoadLE32(row));
  if (tmz % 900 != 0 || tmz < -50400 || tmz > 43200) return false;
  if (row[4] != '0' && row[4] != '1') return false;
  // The 15 digits after the first: bytes 5 to 12 and 12 to 19, a word each.
  return OnlyDigits(qfn::LoadLE64(row + 5)) && OnlyDigits(qfn::LoadLE64(row + 12));
}

// Checks a whole row, so rowLength_ bytes must be readable. startChecked saves testing the start
// again when it already passed as the read-ahead row. SAMPLES must be 1 to 1000000 and INTERVAL 0
// to 86400.
bool JQHistorySource::isCurrRowValid(const uint8_t* row, bool startChecked) const {
  RAS1_DECLARE("QYS");
  if (!startChecked && !isRowStartValid(row)) return false;
  int32_t samples = static_cast<int32_t>(qfn::LoadLE32(row + rowLength_ - 8));
  int32_t interval = static_cast<int32_t>(qfn::LoadLE32(row + rowLength_ - 4));
  if (samples < 1 || samples > 1000000 || interval < 0 || interval > 86400) return false;
  if (originLength_ > 0 && originOffset_ + originLength_ <= rowLength_ &&
      HoldsControlByte(row + originOffset_, static_cast<size_t>(originLength_))) {
    RAS1_TRACE(RAS1_DETAIL, "ORIGINNODE validation failed.\n");
    return false;
  }
  return true;
}

bool JQHistorySource::HoldsControlByte(const uint8_t* field, size_t length) const {
  size_t i = 0;
#ifdef __SSE2__
  if (plainControls_) {
    // Sixteen bytes at a time: a byte below 0x20 is its own minimum with 0x1F.
    const __m128i highest = _mm_set1_epi8(0x1F), del = _mm_set1_epi8(0x7F);
    // Full blocks go through here and the rest through the table below: 40 bytes make two blocks
    // and 8 single tests. 0x0A equals its minimum with 0x1F and is a hit; 0x41 does not. The
    // minimum is unsigned, so bytes from 0x80 up are no hits.
    for (; i + 16 <= length; i += 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(field + i));
      __m128i hits =
          _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, highest), v), _mm_cmpeq_epi8(v, del));
      if (_mm_movemask_epi8(hits) != 0) return true;
    }
  }
#endif
  for (; i < length; ++i)
    if (controlByte_[field[i]]) return true;
  return false;
}

// Decides what readAheadRow does next: 0 delivers the front row, JQX_RowNotNew asks for another
// read, and 2 gives up. It also sets where the next read goes and how long it is.
JQXCode JQHistorySource::validateRow() {
  const size_t R = static_cast<size_t>(rowLength_);
  uint8_t* buffer = buffer_.data();
  const bool startChecked = frontStartChecked_;
  frontStartChecked_ = nextStartValid_ = false;
  // Rows of another layout than the writer's (the SOAP engine's snapshot) cannot be told
  // from corruption: they are taken whole, as whole rows are read.
  if (!writerLayout_) {
    readOffset_ = readLength_ = R;
    return 0;
  }
  // A row cut short by the end of the file is not valid, whatever its start looks like.
  bool current = valid_ >= R && isCurrRowValid(buffer, startChecked);
  bool next = eof_ ? true : isRowStartValid(buffer + R);
  if (current && next) {
    readOffset_ = readLength_ = R;
    // The read-ahead row moves to the front next: its start is known good then.
    nextStartValid_ = !eof_;
    return 0;
  }
  return resynchronise(current, next);
}

// Searches byte by byte for the next place where a row could start. Before the end of the file a
// valid 20-byte start is enough, because more data follows and the row is checked again after the
// next read. At the end a complete valid row is required.
JQXCode JQHistorySource::resynchronise(bool current, bool next) {
  RAS1_DECLARE("QYS");
  const size_t R = static_cast<size_t>(rowLength_);
  uint8_t* buffer = buffer_.data();
  size_t span = eof_ ? R : R + 20;
  RAS1_TRACE(RAS1_ERROR,
             "History file %s corruption found at file position %08llX. EndOfFileReached = %i, CurrRowValid = %i, "
             "NextRowValid = %i.",
             dataFile_.c_str(), static_cast<unsigned long long>(filePos_), eof_, current, next);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR) RAS1_Dump(&RAS1__EPB_, __LINE__, buffer, valid_, "Rows");
  size_t good = 0;
  for (size_t i = 1; i < span; ++i) {
    // Only bytes read so far are looked at.
    if (!eof_ ? i + 20 > valid_ : i + R > valid_) break;
    if (!eof_ ? isRowStartValid(buffer + i) : isCurrRowValid(buffer + i, false)) {
      good = i;
      break;
    }
  }
  // A valid row followed by garbage is delivered; the garbage is skipped on the next read.
  // Only a row start inside the current row shows the current row itself is damaged.
  if (current && !eof_ && (good == 0 || good >= R)) {
    readOffset_ = readLength_ = R;
    return 0;
  }
  if (good != 0) {
    // The good bytes move to the front and the gap is refilled. With rows of 100 bytes, 200 valid
    // bytes and a start found at 30, 170 bytes move and the next read puts 30 bytes at offset 170.
    std::memmove(buffer, buffer + good, valid_ - good);
    std::memset(buffer + valid_ - good, 0, buffer_.size() - (valid_ - good));
    valid_ -= good;
    filePos_ += good;
    RAS1_TRACE(RAS1_ERROR, "RECOVERED after corruption. File %s, position %08llX. Corrupted row length =%zu.",
               dataFile_.c_str(), static_cast<unsigned long long>(filePos_), good);
    // At the end of the file the search has already checked the whole row, so it can be delivered
    // without another read.
    if (eof_) return 0;
    ++corruptedRows_;
    readOffset_ = valid_;
    readLength_ = good;
    return JQX_RowNotNew;
  }
  ++corruptedRows_;
  if (!eof_) return 2;
  RAS1_TRACE(RAS1_ERROR, "RECOVERED after corruption by reaching end of file %s.", dataFile_.c_str());
  // readAheadRow goes round once more after this, sees that the file has ended and returns end of
  // data.
  return JQX_RowNotNew;
}

// Delivers rows one behind the file, so the start of the following row can confirm the current
// one. For a file of three rows the first call reads two and delivers the first, the second call
// reads the third, and the third call meets the end but still delivers the last row.
JQXCode JQHistorySource::readAheadRow(HistoryFileReader& reader, const char* fileName) {
  RAS1_DECLARE("QYS");
  const size_t R = static_cast<size_t>(rowLength_);
  uint8_t* buffer = buffer_.data();
  int resyncs = 0;
  for (;;) {
    if (eof_) return JQX_EndOfData;
    // After a resynchronisation the buffer has already been moved. Its read length can happen to
    // equal a row, and without the flag the rows would then be shifted twice.
    if (readLength_ == R && !recovering_) {
      std::memcpy(buffer, buffer + R, R);
      valid_ = valid_ > R ? valid_ - R : 0;
      filePos_ += R;
      frontStartChecked_ = nextStartValid_;
    }
    recovering_ = false;
    size_t got = reader.Read(buffer + readOffset_, readLength_);
    // What the read did not fill stays zero, as the buffer behind the rows always is.
    if (got < readLength_) std::memset(buffer + readOffset_ + got, 0, readLength_ - got);
    totalRead_ += got;
    valid_ = readOffset_ + got;
    if (got < readLength_) {
      // An error is told apart from a plain end before eof_ is set, so a failed read is not taken
      // for the end of the history.
      if (reader.failed()) return JQX_HistoryIOError;
      eof_ = true;
      if (totalRead_ == 0) return JQX_EndOfData;
      if (totalRead_ < R) {
        ++corruptedRows_;
        RAS1_TRACE(RAS1_ERROR, "History file <%s> error - the only row is truncated, expected %zu bytes, read %llu bytes",
                   fileName, R, static_cast<unsigned long long>(totalRead_));
        return JQX_EndOfData;
      }
    }
    JQXCode result = validateRow();
    if (result == JQX_RowNotNew) {
      // Giving up counts as end of data, not as an error, so the rows delivered so far still
      // stand.
      if (++resyncs >= kMaxResyncs) {
        RAS1_TRACE(RAS1_ERROR,
                   "History file <%s> corruption recovery failed. More than %i invalid sequential rows detected. "
                   "Unknown number of records dropped.",
                   fileName, kMaxResyncs - 2);
        return JQX_EndOfData;
      }
      recovering_ = true;
      continue;
    }
    if (result == 2) {
      RAS1_TRACE(RAS1_ERROR, "History file <%s> corruption recovery failed, retries = %i. Unknown number of records dropped.",
                 fileName, resyncs);
      return JQX_EndOfData;
    }
    // The current row is complete and is delivered; only the piece behind it is lost. With rows of
    // 100 bytes and a file of 250, the second read gets 50, so the second row is returned and one
    // corrupted row is counted.
    if (eof_ && got % R != 0) {
      ++corruptedRows_;
      RAS1_TRACE(RAS1_ERROR, "History file <%s> error - last row is truncated, expected %zu bytes, read %zu bytes, retries = %i.",
                 fileName, R, got % R, resyncs);
    }
    return 0;
  }
}

void JQHistorySource::dumpFetchBuffer() {
  RAS1_DECLARE("QYS");
  if (buffer_.empty()) {
    RAS1_TRACE(RAS1_DETAIL, "Unable to dump fetch buffer contents");
    return;
  }
  RAS1_TRACE(RAS1_DETAIL, "Fetch buffer, \n\t object: %s, rowsFetched: %u, rowsSkipped: %u", object_.c_str(),
             rowsFetched_, rowsSkipped_);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) RAS1_Dump(&RAS1__EPB_, __LINE__, buffer_.data(), buffer_.size(), "Rows");
}

// Holds the lock across rename and copy, because between the two the data file is missing or
// incomplete. It is released after a failure too, and an unlock error is reported only if the trim
// went well.
JQXCode JQHistorySource::lockAndTrim() {
  RAS1_DECLARE("QYS");
  if (lockName_.empty()) {
    RAS1_TRACE(RAS1_ERROR, "fileLockName not set, unable to call QYS_LockHistoryFile for %s", dataFile_.c_str());
    return JQX_InternalError;
  }
  if (uint32_t rc = QYS_LockHistoryFile(0, lockName_.c_str(), nullptr)) {
    RAS1_TRACE(RAS1_ERROR, "QYS_LockHistoryFile returned error %u for %s", rc, lockName_.c_str());
    return JQX_InternalError;
  }
  JQXCode result = renameHistoryFile();
  if (result == 0) result = copyHistoryFile();
  else if (result == QYS_NO_RENAME_FILE) result = 0;  // "NO": the file is kept as it is
  uint32_t unlocked = QYS_UnlockHistoryFile(0, lockName_.c_str(), nullptr);
  if (result == 0 && unlocked != 0) result = JQX_InternalError;
  return result;
}

// Releases the file, trims it if allowed, and saves how far the export got. The mark is saved only
// for a successful export, so after a failure the next one starts from the old mark and the rows
// are sent again.
JQXCode JQHistorySource::close(JQXCode status) {
  RAS1_DECLARE("QYS");
  // The lock is not re-entrant: a source still reading releases its own lock first.
  if (data_ || lockHeld_) closeSource();
  JQXCode result = 0;
  // After a failed export the file is still trimmed when writing was stopped and is not yet
  // allowed again, or when one of the two options below asks for it.
  bool sizeStopped = status == QYS_HISTORY_WRITING_STOPPED && TheHistWriteStatusMgr != nullptr &&
                     !TheHistWriteStatusMgr->isWritingAllowed();
  bool optionTrim = parameters_ != nullptr && (parameters_->isDeleteBeforeInsert() || parameters_->isQueryLastTimestamp());
  if (checkExportLimit() == 0 && (status == 0 || optionTrim || sizeStopped)) result = lockAndTrim();
  if (highTime_[0] == '\0') {
    RAS1_TRACE(RAS1_FLOW, "highTime is NULL, not replacing config records for %s.", object_.c_str());
  } else if (object_.empty()) {
    RAS1_TRACE(RAS1_FLOW, "No object name, not replacing config records.");
  } else if (status == 0) {
    uint8_t two[24] = {};
    // Written byte by byte, lowest first, so that open() reads the same number on any host: 258 is
    // stored as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) two[i] = static_cast<uint8_t>(highNumber_ >> (8 * i));
    std::memcpy(two + 4, highTime_, 16);
    JQXCode rc = replaceConfigRecord(QYS_HISTORYCONFIG2, object_.c_str(), two, 24, true, false);
    if (rc != 0) {
      RAS1_TRACE(RAS1_ERROR, "Unable to update type2 export status record, error %u, %s", rc, object_.c_str());
      result = rc;
    } else {
      // The second record has the time alone, 16 characters and a zero byte. It is written only
      // after the first one succeeded.
      uint8_t one[17] = {};
      std::memcpy(one, highTime_, 16);
      rc = replaceConfigRecord(QYS_HISTORYCONFIG1, object_.c_str(), one, 17, true, true);
      if (rc != 0) {
        RAS1_TRACE(RAS1_ERROR, "Unable to update type1 export status record, error %u, %s", rc, object_.c_str());
        result = rc;
      }
    }
  }
  RAS1_TRACE(RAS1_FLOW, "%s - %d rows fetched, %d skipped", object_.c_str(), rowsFetched_, rowsSkipped_);
  return result;
}

JQXCode JQHistorySource::endSession() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  delete schema_;
  schema_ = nullptr;
  // These pointers lead into the schema and the buffer that were just given up, so they are
  // cleared before anyone can follow them.
  writeTime_ = samples_ = globalTimestamp_ = nullptr;
  timeFilter_ = numberFilter_ = nullptr;
  return 0;
}

// Moves the data file aside so that copyHistoryFile can write a new one under the old name. A
// failed rename is traced but still returns 0; copyHistoryFile reports the error when it cannot
// open the renamed file.
JQXCode JQHistorySource::renameHistoryFile() {
  RAS1_DECLARE("QYS");
  if (renameFile_.empty()) return QYS_NO_RENAME_FILE;
  if (FileExists(renameFile_)) {
    RAS1_TRACE(RAS1_FLOW, "Found an earlier version of %s", renameFile_.c_str());
    RAS1_TRACE(RAS1_FLOW, "%s will be replaced with new %s", renameFile_.c_str(), renameFile_.c_str());
    std::remove(renameFile_.c_str());
  }
  bool renamed = Retry([&] {
    if (std::rename(dataFile_.c_str(), renameFile_.c_str()) == 0) return true;
    RAS1_TRACE(RAS1_ERROR, "Unable to rename %s to %s - %d: Will retry in 2 seconds", dataFile_.c_str(),
               renameFile_.c_str(), errno);
    return false;
  });
  if (!renamed) RAS1_TRACE(RAS1_ERROR, "Unable to rename %s to %s", dataFile_.c_str(), renameFile_.c_str());
  return 0;
}

// Copies the rows to keep from the renamed file into a new data file. It needs startSession first,
// for the buffer, the row length and the time filter. Reading through readAheadRow leaves damaged
// stretches out of the new file.
JQXCode JQHistorySource::copyHistoryFile() {
  RAS1_DECLARE("QYS");
  char cutoff[17] = {};
  // The option value must match exactly; combined with other option bits it does not keep all
  // rows.
  bool keepAll = parameters_ != nullptr && parameters_->getOptions() == QYS_OPT_KEEP_ALL_ROWS;
  if (!keepAll) genTimestamp(0, -retention_, 0, 0, cutoff);
  HistoryFileReader old(qfn::OpenRegularStream(renameFile_));
  if (!old) {
    char text[600];
    std::snprintf(text, sizeof text, "Unable to open old history data file <%s>", renameFile_.c_str());
    return setError(JQX_HistoryFileNotfound, JQX_Error, __func__, __LINE__, text);
  }
  resetReadState();
  corruptedRows_ = 0;
  JQXCode status = 0;
  int read = 0, skipped = 0, written = 0;
  {
    File fresh(CreateLike(dataFile_, old.Descriptor()));
    if (!fresh) {
      char text[600];
      std::snprintf(text, sizeof text, "Unable to open new history data file <%s>", dataFile_.c_str());
      status = setError(JQX_HistoryIOError, JQX_Error, __func__, __LINE__, text);
    }
    while (status == 0) {
      JQXCode rc = readAheadRow(old, renameFile_.c_str());
      if (rc == JQX_EndOfData) break;
      if (rc != 0) {
        status = HistoryError(rc, "copyHistoryFile");
        break;
      }
      ++read;
      // Times are digit strings of equal length, so byte order is time order: with the cutoff
      // 1240101000000000 a row of 1231231235959000 is dropped, and one equal to the cutoff stays.
      // Without a time column all rows are kept.
      if (!keepAll && timeFilter_ != nullptr && std::memcmp(timeFilter_, cutoff, 16) < 0) {
        ++skipped;
        continue;
      }
      if (std::fwrite(buffer_.data(), 1, static_cast<size_t>(rowLength_), fresh.get()) !=
          static_cast<size_t>(rowLength_)) {
        char text[600];
        std::snprintf(text, sizeof text, "History file <%s> write error.", dataFile_.c_str());
        status = setError(JQX_HistoryIOError, JQX_Error, __func__, __LINE__, text);
        break;
      }
      ++written;
    }
    // Buffered data may fail to reach the disk only at this point, so the result counts before the
    // old file is deleted. release() takes the stream out of its holder, which would otherwise
    // close it again.
    if (fresh && std::fclose(fresh.release()) != 0 && status == 0)
      status = setError(JQX_HistoryIOError, JQX_Error, __func__, __LINE__, "History file close error.");
  }
  old.Close();
  if (corruptedRows_ > 0)
    RAS1_TRACE(RAS1_ERROR, "Found %d corrupted rows for \"%s\". Rows were skipped during copying.", corruptedRows_,
               dataFile_.c_str());
  RAS1_TRACE(RAS1_FLOW, "%d read, %d skipped, %d written from \"%s\"", read, skipped, written, renameFile_.c_str());
  // On failure the partial file is removed and the original gets its name back, so the history is
  // as it was before the trim. On success the renamed copy is deleted, so it does not remain as a
  // backup.
  if (status != 0) {
    std::remove(dataFile_.c_str());
    RAS1_TRACE(RAS1_ERROR, "Renaming history file %s back to %s. status = %u", renameFile_.c_str(), dataFile_.c_str(),
               status);
    std::rename(renameFile_.c_str(), dataFile_.c_str());
  } else {
    std::remove(renameFile_.c_str());
  }
  return status;
}

// Trims outside an export: it opens a session just for the row layout and ends it again
// afterwards. Unlike lockAndTrim it takes no lock of its own.
JQXCode JQHistorySource::trimHistoryFile() {
  RAS1_DECLARE("QYS");
  JQXCode status = startSession(nullptr, 0);
  if (status != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to trim history file. Table <%s>. Startsession status = %u", table_.c_str(), status);
    return status;
  }
  status = renameHistoryFile();
  if (status == 0) {
    status = copyHistoryFile();
    if (status != 0)
      RAS1_TRACE(RAS1_ERROR, "Unable to trim history file. Table <%s>. CopyHistoryFile status = %u", table_.c_str(),
                 status);
  } else if (status == QYS_NO_RENAME_FILE) {
    status = 0;
  } else {
    RAS1_TRACE(RAS1_ERROR, "Unable to trim history file. Table <%s>. RenameHistoryFile status = %u", table_.c_str(),
               status);
  }
  endSession();
  return status;
}

JQXCode JQHistorySource::deleteHistoryFile() {
  if (!FileExists(dataFile_)) return 0;
  // A file that is gone after a failed remove counts as deleted, so another process removing it
  // first causes no retries and no error.
  if (Retry([&] { return std::remove(dataFile_.c_str()) == 0 || !FileExists(dataFile_); })) return 0;
  char text[600];
  std::snprintf(text, sizeof text, "Delete history data file <%s> failed.", dataFile_.c_str());
  return setError(94, JQX_Error, __func__, __LINE__, text);
}

JQXCode JQHistorySource::deleteMetaFile() {
  if (!FileExists(metaFile_)) return 0;
  if (Retry([&] { return std::remove(metaFile_.c_str()) == 0 || !FileExists(metaFile_); })) return 0;
  char text[600];
  std::snprintf(text, sizeof text, "Delete meta file <%s> failed.", metaFile_.c_str());
  return setError(96, JQX_Error, __func__, __LINE__, text);
}

// Keeps one earlier generation under ".prv" and replaces the one before it. A missing data file is
// an error here, whereas deleteHistoryFile accepts it.
JQXCode JQHistorySource::saveHistoryFile() {
  if (!FileExists(dataFile_)) return JQX_HistoryFileNotfound;
  std::string saved = dataFile_ + ".prv";
  std::remove(saved.c_str());
  if (Retry([&] { return std::rename(dataFile_.c_str(), saved.c_str()) == 0; })) return 0;
  char text[600];
  std::snprintf(text, sizeof text, "Unable to save history data file <%s> - %d", dataFile_.c_str(), errno);
  return setError(93, JQX_Error, __func__, __LINE__, text);
}

JQXCode JQHistorySource::saveMetaFile() {
  if (!FileExists(metaFile_)) {
    char text[600];
    std::snprintf(text, sizeof text, "Unable to open Metafile <%s>", metaFile_.c_str());
    return setError(JQX_MetafileNotfound, JQX_Warning, __func__, __LINE__, text);
  }
  // The last three characters are replaced, so "ABC.hdr" is saved as "ABC.prvhdr".
  std::string saved = metaFile_.size() >= 3 ? metaFile_.substr(0, metaFile_.size() - 3) + "prvhdr" : metaFile_;
  std::remove(saved.c_str());
  if (Retry([&] { return std::rename(metaFile_.c_str(), saved.c_str()) == 0; })) return 0;
  char text[600];
  std::snprintf(text, sizeof text, "Unable to save history meta file <%s> - %d", metaFile_.c_str(), errno);
  return setError(95, JQX_Error, __func__, __LINE__, text);
}
