// The persisted situations as a service of the agent framework: the framework core asks
// through its services seam, and this layer answers from the process's manager.
#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/persist_situation.h"

namespace {

class PersistServices : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  int StartPersistedSituations() override { return InitPersistSituationMgr(); }

  bool PersistingSituations() override { return PersistSituation::existingManager() != nullptr; }

  void StorePersistedSituation(RequestDetail* detail, TargetTable* target,
                               Novem_Predicate* predicate, ContextInfo* context) override {
    if (PersistSituation* manager = PersistSituation::existingManager())
      manager->storeSituation(detail, target, predicate, context);
  }

  void MarkPersistedSituationInactive(const ContextInfo* context) override {
    if (PersistSituation* manager = PersistSituation::existingManager())
      manager->markSituationInactive(context);
  }

  // A manager that was off only because the previous server did not support persisted
  // situations is enabled again for the next one.
  int16_t PersistedSituationsForRegistration() override {
    RAS1_DECLARE("QGN");
    PersistSituation* manager = PersistSituation::getManager();
    if (manager == nullptr) return 0;
    RAS1_TRACE(RAS1_DETAIL, "Before Register_Ex, situation mgr enabled: %d, reason: %d",
               manager->IsEnabled(), manager->DisableReason());
    int reason = manager->DisableReason();
    bool offForOldServer =
        manager->IsEnabled() == 0 && reason == PersistSituation::kNoServerSupport;
    if (reason == 0 || offForOldServer) manager->EnableManager();
    // The registration carries a 16-bit count.
    const int32_t count = manager->NumSituations();
    return static_cast<int16_t>(count > INT16_MAX ? INT16_MAX : count);
  }

  void PersistedSituationsUnsupported() override {
    if (PersistSituation* manager = PersistSituation::existingManager())
      manager->DisableManager(PersistSituation::kNoServerSupport);
  }

  bool PersistedRequestListWanted() override {
    PersistSituation* manager = PersistSituation::getManager();
    return manager != nullptr && manager->IsEnabled() != 0;
  }

  int32_t PersistedSituationCount() override {
    PersistSituation* manager = PersistSituation::getManager();
    return manager != nullptr ? manager->NumSituations() : 0;
  }

  void ListPersistedSituations(StoredRequest* list, int32_t count) override {
    PersistSituation* manager = PersistSituation::existingManager();
    if (manager == nullptr || list == nullptr) return;
    Packing packing{list, count, 0};
    manager->forEachRecord(&packing, &Package);
  }

  // A repeated failure switches the manager off.
  void PersistedRequestListSent(int status) override {
    PersistSituation* manager = PersistSituation::getManager();
    if (manager == nullptr) return;
    if (status != 0 && manager->IsEnabled() != 0 && manager->getRequestListStatus() != 0)
      manager->DisableManager(PersistSituation::kRequestListErrors);
    manager->setRequestListStatus(static_cast<uint32_t>(status));
  }

  int ProcessPersistedRequest(StoredRequest* entry) override {
    PersistSituation* manager = PersistSituation::existingManager();
    return manager != nullptr ? manager->processRequestItem(entry) : 1;
  }

  void PersistedRequestListDone() override {
    if (PersistSituation* manager = PersistSituation::existingManager())
      manager->setCleanupTimerActive();
  }

 private:
  struct Packing {
    StoredRequest* list;
    int32_t count;
    int32_t next;
  };

  // forEachRecord callback: one record into the next entry, without ids; records beyond
  // the counted entries are not packaged.
  static int Package(void* cookie, SituationRecord* record) {
    auto* packing = static_cast<Packing*>(cookie);
    if (packing->next >= packing->count) return 0;
    StoredRequest& e = packing->list[packing->next++];
    e.proxyRequestId = 0;
    e.agentRequestId = 0;
    e.state = 0;
    e.sampleType = static_cast<int32_t>(record->sampleType);
    e.lastUpdate = record->snLastUpd;
    qfn::CopyToField(e.applName, qfn::FieldText(record->target.applName));
    qfn::CopyToField(e.tableName, qfn::FieldText(record->target.tableName));
    qfn::CopyToField(e.situationName, qfn::FieldText(record->situationName));
    qfn::CopyToField(e.lastDate, qfn::FieldText(record->lstDate));
    qfn::CopyToField(e.ruleRoot, qfn::FieldText(record->ruleRoot));
    qfn::CopyToField(e.ruleName, qfn::FieldText(record->ruleName));
    return 0;
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<PersistServices>();

}  // namespace
