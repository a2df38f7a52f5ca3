#include "qysware/yoz_exporter.h"

#include <atomic>
#include <cstdio>

#include "qfn/ras1.h"
#include "qys/settings.h"

namespace {
std::atomic<ColumnEditList*> g_editList{nullptr};
}  // namespace

ColumnEditList* TheYOZColumnEditList() { return g_editList.load(); }
void SetYOZColumnEditList(ColumnEditList* list) { g_editList.store(list); }

JQYOZEMailExporter::JQYOZEMailExporter(JQExporterParameters* parameters)
    : JQEMailExporter(parameters) {
  setColumnEditList(TheYOZColumnEditList());
}

JQXCode JQYOZEMailExporter::extractRouteParameters(const uint8_t*, size_t) {
  RAS1_DECLARE("QYS");
  if (TheGlobalParms == nullptr) initGlobalParms();
  const char* customer = TheGlobalParms ? TheGlobalParms->getYozCustomerId() : nullptr;
  if (customer == nullptr || *customer == '\0') {
    std::printf("YOZ Customer ID Not Set\n");
    RAS1_TRACE(RAS1_ERROR, "YOZ Customer ID Not Set");
    return JQX_NoCustomerId;
  }
  bool notification =
      parameters_ != nullptr && (parameters_->getOptions() & QYS_OPT_REMOTE_NOTIFICATION);
  return JQEMailExporter::specifyTarget(TheGlobalParms->getSmtpServer(), nullptr, 0, customer,
                                        nullptr, nullptr, notification);
}
