// The dispatch of a history request that also uploads to the warehouse: it writes each
// sample to the short-term history file as HistoricalDispatch does and queues the file
// with the history client's export thread, which uploads it when the trigger is reached.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qgn/dispatch.h"

class HistoricalExporter : public HistoricalDispatch {
 public:
  // histOptions: the text after HIST(; warehouseOptions: the "(" after WAREHOUSE.
  HistoricalExporter(const char* histOptions, vexo* request, const char* warehouseOptions);
  ~HistoricalExporter() override;

  int Dispatch(vexo* request) override;
  int syncHistoryData(vexo* request) override;
  // The exports own the file's rows; the short-term trim is not used.
  int trimHistoryData(vexo*) override { return 0; }
  // Uploads the whole file now; 7 when the export fails.
  int rolloffData(vexo* request);

  // Replaces the process-wide warehouse location (shared by every exporter).
  static void SetNewWarehouseAddress(const char* location);
  static std::string WarehouseLocation();

  uint32_t RolloffTrigger() const { return rolloffTrigger_; }
  uint32_t RolloffCounter() const { return rolloffCounter_; }
  uint32_t ExportOptions() const { return exportOptions_; }
  const char* WarehouseParms() const { return warehouseParms_.get(); }

 private:
  int extractRolloffParms(const char* warehouseOptions);

  std::unique_ptr<char[]> warehouseParms_;
  uint32_t rolloffTrigger_ = 0x7fffffff;
  uint32_t rolloffCounter_ = 0;
  uint32_t exportOptions_ = 0;
};

// The notification list of the exports: the agent's registered socket address of every
// usable address family, each followed by ";". Built once; null when none is known (the exports
// then go without one).
const char* HistoricalExporter_init();
