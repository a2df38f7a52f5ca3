// The historical exporter as a service of the agent framework: history requests that
// ask for a warehouse upload get a HistoricalExporter.
#include <new>

#include "export_outcome_log.h"
#include "qgn/agent_services.h"
#include "qgn/historical_exporter.h"

namespace {

class HistExportService : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  DispatchHandler* CreateHistoricalExporter(const char* histOptions, vexo* request,
                                            const char* warehouseOptions) override {
    qgn_histexport::ListenToExportOutcomes();
    return new (std::nothrow) HistoricalExporter(histOptions, request, warehouseOptions);
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<HistExportService>();

}  // namespace
