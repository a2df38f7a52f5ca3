// The request of the READHIST table: one whole read of a short-term history file per
// sample, its columns mapped into result rows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "qgn/history_meta.h"
#include "qgn/histread_instructions.h"
#include "qgn/prefilter.h"
#include "qgn/request.h"

// Final: the read loop relies on vexo's own CheckForException.
class qrm_readhist final : public vexo {
 public:
  qrm_readhist(StartDetail start, ContextInfo* context, TableManager* manager);

  void PrintSelf() override;
  int TakeSample() override;
  int NumColumns() override;
  int GetColumnInfo(ColumnInfo* info, int index) override;
  int ColumnIsException(char* row, const char* column, _IntfOper op, const char* value) override;
  // Offers one result row: kept when it passes the prefilter and the thresholds.
  // checkRow false skips the thresholds when PassesEveryRow() said they pass every row.
  int AddData(char* row, bool checkRow = true);

  // The status that stops the request at its next sample; 0 while it can read.
  uint32_t ReadStatus() const { return readStatus_; }

 protected:
  ~qrm_readhist() override;

 private:
  void TakeSampleConstructor();
  void SetFilenames();
  int SetupSample();
  int buildPreFilterList();
  int ReadWholeFile();
  void PresizeRows();

  HistreadInstructions instructions_;
  std::unique_ptr<HistColumnList> columns_;
  // The list's columns in its order, for look-ups by index on every row; the list owns
  // them and keeps them for the request's life.
  std::vector<HistColumn*> columnOrder_;
  QGN_HistoryData history_{};
  std::string lockTableName_;
  uint32_t readStatus_ = 0;
  std::unique_ptr<char[]> emitBuffer_;
  std::unique_ptr<char[]> recordBuffer_;  // a block of whole records
  size_t blockRecords_ = 1;
  std::unique_ptr<PreFilterSingleColumn> prefilter_;
};
