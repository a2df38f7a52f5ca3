// The short-term history file source: describes the columns from the metafile, reads the
// fixed-length rows with a read-ahead buffer that skips corrupted stretches, and after a
// successful export records the newest exported time and trims the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qys/source.h"

inline constexpr JQXCode QYS_NO_RENAME_FILE = 226;
inline constexpr JQXCode QYS_HISTORY_WRITING_STOPPED = 101;

int initJQHistorySource();

// Where the short-term history file of this name lives, for the exports that read it and
// for whoever writes it: in the directory VEXO_HIST_DIR names (read once), else in the
// current directory.
std::string HistoryFilePath(const std::string& name);

class HistoryFileReader;

class JQHistorySource : public JQDataSource {
 public:
  explicit JQHistorySource(JQExporterParameters* parameters);
  ~JQHistorySource() override;

  JQXCode initInstance() override { return 0; }
  JQXCode startSession(JQDataExporter* exporter, int32_t format) override;
  JQXCode open(ColumnSchema** schema) override;
  JQXCode fetch() override;
  JQXCode close(JQXCode status) override;
  JQXCode endSession() override;
  JQXCode describeColumns() override;
  void dumpFetchBuffer() override;
  JQXCode openSource() override;
  JQXCode closeSource() override;

  // Rename file: null gives data file + ".old"; "NO" (any case) means none.
  JQXCode specifyConnectionParameters(const char* historyFile, const char* metaFile, const char* renameFile,
                                      const char* appl, const char* table, const char* object);
  JQXCode queryMetaFile(int* out);
  // Hours of rows a trim keeps; 0 keeps the current value.
  void setRetention(int32_t hours) {
    if (hours != 0) retention_ = hours;
  }
  JQXCode trimHistoryFile();
  JQXCode renameHistoryFile();
  JQXCode copyHistoryFile();
  JQXCode deleteHistoryFile();
  JQXCode deleteMetaFile();
  JQXCode saveHistoryFile();
  JQXCode saveMetaFile();

  const std::string& dataFileName() const { return dataFile_; }
  const std::string& metaFileName() const { return metaFile_; }
  const std::string& renameFileName() const { return renameFile_; }
  const uint8_t* currentRow() const { return buffer_.empty() ? nullptr : buffer_.data(); }
  int32_t rowLength() const { return rowLength_; }

 private:
  struct FileCloser {
    void operator()(FILE* f) const {
      if (f) std::fclose(f);
    }
  };
  using File = std::unique_ptr<FILE, FileCloser>;

  void resetReadState();
  JQXCode readAheadRow(HistoryFileReader& reader, const char* fileName);
  JQXCode validateRow();
  // The corruption path of validateRow: the search for the next row start.
  JQXCode resynchronise(bool current, bool next);
  // startChecked: the row's start passed isRowStartValid already.
  bool isCurrRowValid(const uint8_t* row, bool startChecked) const;
  bool isRowStartValid(const uint8_t* row) const;
  bool HoldsControlByte(const uint8_t* field, size_t length) const;
  JQXCode HistoryError(JQXCode code, const char* where);
  JQXCode lockAndTrim();

  std::string dataFile_, metaFile_, renameFile_;
  std::vector<uint8_t> buffer_;
  int32_t rowLength_ = 0;
  int32_t retention_ = 24;
  JQExporterColumn* writeTime_ = nullptr;
  JQExporterColumn* samples_ = nullptr;
  JQExporterColumn* globalTimestamp_ = nullptr;
  std::string lockName_;
  bool lockHeld_ = false;
  std::unique_ptr<HistoryFileReader> data_;  // the data file while it is open
  size_t readOffset_ = 0;
  size_t readLength_ = 0;
  size_t valid_ = 0;  // meaningful bytes in the buffer
  uint64_t totalRead_ = 0;
  uint64_t filePos_ = 0;
  bool recovering_ = false;
  int32_t originOffset_ = 0;
  int32_t originLength_ = 0;
  // Whether the rows begin as the history writer's do (TMZDIFF, then WRITETIME), the only
  // layout the corruption checks know.
  bool writerLayout_ = true;
  std::array<bool, 256> controlByte_{};  // iscntrl of every byte value, taken per file read
  bool plainControls_ = false;           // controlByte_ holds the C locale's set
  bool eof_ = false;
  // The front row's start passed its test as the read-ahead row (so it is not tested
  // twice), and the read-ahead row's start passed it in the last validateRow.
  bool frontStartChecked_ = false;
  bool nextStartValid_ = false;
};
