// QPL.QNHREQT: the monitoring server's deploy requests. A request's thresholds carry the
// command and its values; each sample runs or queues the command and answers one row.
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "qgn/builtin_table.h"
#include "qgn/node.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

TableManager* g_requestManager = nullptr;

class qpl_qnhreqt : public BuiltinRequest {
 public:
  qpl_qnhreqt(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "qpl_qnhreqt_base", kRequestColumns, 13,
                       kRequestRowSize, 1) {
    TakeSampleConstructor();
  }
  ~qpl_qnhreqt() override {
    RAS1_DECLARE("QPL");
    RAS1_TRACE(RAS1_FLOW, "TakeSampleDestructor");
  }

  int TakeSample() override {
    runTask(&task_);
    char row[kRequestRowSize];
    task_.getRequestRow(row);
    return AddData(row, 1);
  }

 private:
  void TakeSampleConstructor() {
    task_.setOriginNode(QPL::String(Novem_GetOriginnode()));
    using Setter = void (TaskQueueElem::*)(QPL::String);
    static const struct {
      const char* column;
      Setter set;
    } kValues[] = {
        {"TRANSID", &TaskQueueElem::setTransId},    {"COMMAND", &TaskQueueElem::setCommand},
        {"PRODUCT", &TaskQueueElem::setProduct},    {"CONTEXT", &TaskQueueElem::setContext},
        {"OPTIONAL", &TaskQueueElem::setOptional},  {"ZJCONFIG", &TaskQueueElem::setZjConfig},
        {"ZJSCRIPT", &TaskQueueElem::setZjScript},  {"VERSION", &TaskQueueElem::setVersion},
        {"TARGETMSN", &TaskQueueElem::setTargetMsn}};
    FLT1_FILTERINFO* info = nullptr;
    // A predicate holds a bounded number of tests; the guard keeps a malformed one finite.
    for (int guard = 0; guard < 256 && GetFilterInfo(&info) == 0 && info != nullptr; ++guard) {
      if (info->columnName == nullptr || info->value == nullptr || info->valueLen == 0) continue;
      const std::string value(static_cast<const char*>(info->value),
                              static_cast<size_t>(info->valueLen));
      for (const auto& entry : kValues)
        if (strcmp(info->columnName, entry.column) == 0)
          (task_.*entry.set)(QPL::String(value.c_str()));
    }
  }

  TaskQueueElem task_;
};

}  // namespace

uint32_t registerRequestTable() {
  return BuiltinRegister<qpl_qnhreqt>(&g_requestManager, "QPL", "QNHREQT");
}

}  // namespace qpl_service
