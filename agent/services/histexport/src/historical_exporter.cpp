// The historical exporter: history writing, the column reconciliation before the first
// write, and the queued export after every sample.
#include "qgn/historical_exporter.h"

#include <cstring>
#include <ctime>
#include <new>
#include <utility>

#include "qfn/ras1.h"
#include "qgn/agent_main.h"
#include "qgn/node.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/status.h"
#include "qgn/warehouse_options.h"
#include "qyslink/qyslink.h"

namespace {

constexpr int kRolloffFailed = 7;
constexpr _IntfSampleType kPureEvent = IntfEvent;

// The monitoring server this agent reports to, as the exports name it.
struct LocalServer {
  char host[100] = {};
  const char* name = nullptr;
  LocalServer() {
    Novem_GetCurrentMalvoHost(host, sizeof(host));
    name = Novem_GetCurrentMalvo();
  }
};

// The warehouse location as the exports take it: null while none is set.
const char* Shown(const std::string& location) {
  return location.empty() ? nullptr : location.c_str();
}

}  // namespace

HistoricalExporter::HistoricalExporter(const char* histOptions, vexo* request,
                                       const char* warehouseOptions)
    : HistoricalDispatch(histOptions, request) {
  if (IsStandAloneMode() != 0) exportOptions_ |= QYS_OPT_WELL_KNOWN;
  extractRolloffParms(warehouseOptions);
}

HistoricalExporter::~HistoricalExporter() = default;

int HistoricalExporter::extractRolloffParms(const char* warehouseOptions) {
  WarehouseOptions options;
  int status =
      ParseWarehouseOptions(warehouseOptions, static_cast<int64_t>(time(nullptr)), &options);
  rolloffTrigger_ = options.trigger;
  rolloffCounter_ = options.counter;
  warehouseParms_ = std::move(options.parms);
  return status;
}

int HistoricalExporter::Dispatch(vexo* request) {
  RAS1_DECLARE("QGN");
  if (!IsSynchronized()) {
    int status = syncHistoryData(request);
    if (status != 0) {
      RAS1_TRACE(RAS1_ERROR, "Abort history request due to syncHistoryData error %u",
                 static_cast<unsigned>(status));
      request->ClearCount();
      return status;
    }
  }
  // The base clears the sample, so its row count is taken first.
  const uint32_t rows = request->NumDataItems();
  const int status = HistoricalDispatch::Dispatch(request);

  const char* notify = HistoricalExporter_init();
  LocalServer server;
  const std::string location = WarehouseLocation();
  if (rolloffTrigger_ == 0) {
    RAS1_TRACE(RAS1_DETAIL, "Warehouse trigger is 0 for %s: no upload", HistoryFileName());
    return status;
  }
  int out = 0;
  if (request->_get_sampletype() == kPureEvent) {
    uint32_t queued = QYS_ExportHistoryThreadEVT(
        rows, rolloffTrigger_, exportOptions_, HistoryFileName(), nullptr, nullptr,
        request->ApplicationName(), request->TableName(), nullptr, nullptr, Novem_GetOriginnode(),
        warehouseParms_.get(), nullptr, Shown(location), notify, server.host, server.name, &out);
    RAS1_TRACE(RAS1_DETAIL, "QYS_ExportHistoryThreadEVT returned status %d for %s",
               static_cast<int>(queued), HistoryFileName());
  } else {
    uint32_t queued = QYS_ExportHistoryThread(
        rolloffTrigger_, exportOptions_, HistoryFileName(), nullptr, nullptr,
        request->ApplicationName(), request->TableName(), nullptr, nullptr, Novem_GetOriginnode(),
        warehouseParms_.get(), nullptr, Shown(location), notify, server.host, server.name, &out);
    RAS1_TRACE(RAS1_DETAIL, "QYS_ExportHistoryThread returned status %d for %s",
               static_cast<int>(queued), HistoryFileName());
  }
  return status;
}

int HistoricalExporter::syncHistoryData(vexo* request) {
  RAS1_DECLARE("QGN");
  const char* notify = HistoricalExporter_init();
  LocalServer server;
  QYS_SyncColumns columns{request->NumColumns(), nullptr, nullptr, server.host, server.name};
  uint32_t options = exportOptions_;
  if (rolloffTrigger_ == 0) options |= QYS_OPT_SET_ASIDE;
  const std::string location = WarehouseLocation();
  uint32_t rc =
      QYS_SyncHistoryData(options, HistoryFileName(), nullptr, nullptr, request->ApplicationName(),
                          request->TableName(), nullptr, nullptr, Novem_GetOriginnode(),
                          warehouseParms_.get(), nullptr, Shown(location), notify, &columns);
  if (rc == 0) {
    SetSynchronized();
    return 0;
  }
  RAS1_TRACE(RAS1_ERROR, "Sync history Data for table <%s> failed. rc = %d", request->TableName(),
             static_cast<int>(rc));
  return static_cast<int>(VEXO_ST_HISTORY_SYNC);
}

int HistoricalExporter::rolloffData(vexo* request) {
  const char* notify = HistoricalExporter_init();
  LocalServer server;
  const std::string location = WarehouseLocation();
  uint32_t rc = QYS_ExportHistory(exportOptions_, HistoryFileName(), nullptr, nullptr,
                                  request->ApplicationName(), request->TableName(), nullptr,
                                  nullptr, Novem_GetOriginnode(), warehouseParms_.get(), nullptr,
                                  Shown(location), notify, server.host, server.name);
  if (rc != 0) return kRolloffFailed;
  rolloffCounter_ = 0;
  return 0;
}
