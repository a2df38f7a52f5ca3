// QPL.QNHDYST: the final outcome of queued deploy tasks, pushed as events to the server's
// event requests; samples of other kinds get no rows.
#include "qfn/ras1.h"
#include "qgn/builtin_table.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

TableManager* g_statusManager = nullptr;

class qpl_qnhdyst : public BuiltinRequest {
 public:
  qpl_qnhdyst(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "qpl_qnhdyst_base", kStatusColumns, 7,
                       kStatusRowSize, 1) {}
  int TakeSample() override { return 0; }
};

}  // namespace

uint32_t registerStatusTable() {
  return BuiltinRegister<qpl_qnhdyst>(&g_statusManager, "QPL", "QNHDYST");
}

int StatusEventArrived(char* rows, int count) {
  return BuiltinEventArrived(g_statusManager, rows, count);
}

}  // namespace qpl_service
