// The READHIST table's manager, created once per process.
#include <new>
#include <utility>

#include "qgn/readhist.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"
#include "readhist_request.h"

namespace {

// Supplies the manager that builds a qrm_readhist for a request, and the load function that
// creates and registers that manager; a failed allocation gives a null request.
class ReadhistManager : public TableManager {
 public:
  ReadhistManager() : TableManager("QRM", "READHIST") {}
  vexo* CreateRequest(StartDetail start, ContextInfo* context) override {
    return new (std::nothrow) qrm_readhist(std::move(start), context, this);
  }
};

TableManager* g_manager = nullptr;

}  // namespace

uint32_t LoadREADHISTAgent() {
  auto* manager = new (std::nothrow) ReadhistManager();
  if (manager == nullptr) return VEXO_ST_NO_TABLE_STORAGE;
  auto status = static_cast<uint32_t>(TableManager::RegisterWithManager(manager));
  if (status != 0) {
    // The manager is still owned here when registration fails; g_manager is set only after
    // success.
    delete manager;
    return status;
  }
  g_manager = manager;
  return 0;
}
