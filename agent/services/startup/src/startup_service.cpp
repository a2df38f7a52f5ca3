// The start-up configuration as a service of the agent framework: it keeps started
// requests, shows them to the situation status table, and replays its file when the
// agent starts and whenever the file changes.
#include "qfn/fixed_field.h"
#include "qgn/agent_services.h"
#include "qgn/configuration.h"

namespace {

// How often the file is checked for changes.
constexpr int kCheckSeconds = 300;

struct Walk {
  int (*visit)(void* argument, const ConfigRecord* record);
  void* argument;
};

// The view of a record that the situation status table reads.
int VisitRecord(void* context, const startup::Record& record) {
  auto* walk = static_cast<Walk*>(context);
  const std::string application(
      qfn::FieldTextTrimmed(record.target.applName, sizeof record.target.applName));
  const std::string table = record.Table();
  const uint8_t* thresholds = record.Thresholds();
  ConfigRecord view{};
  view.flags = record.flags;
  view.situationName = record.name;
  view.nodeName = record.subnodeKey;
  view.applicationName = application.c_str();
  view.tableName = table.c_str();
  view.interval = record.interval;
  view.instructions = record.Instructions();
  if (record.filterPlanLen != 0) {
    view.filterPlan = thresholds;
    view.planLength = record.filterPlanLen;
    view.literalPool = thresholds + record.filterPlanLen;
    view.poolLength = record.literalPoolLen;
  } else if (record.literalPoolLen != 0) {
    view.textPredicates = thresholds;
    view.predicateCount = record.literalPoolLen;
  }
  return walk->visit(walk->argument, &view);
}

class StartupService : public AgentServiceLayer {
 public:
  using AgentServiceLayer::AgentServiceLayer;

  bool WalkConfiguration(int (*visit)(void*, const ConfigRecord*), void* argument) override {
    Configuration* manager = Configuration::getManager();
    if (manager == nullptr || !manager->Enabled()) return false;
    Walk walk{visit, argument};
    manager->forEachRecord(&walk, &VisitRecord);
    return true;
  }

  int StoreConfigCommand(RequestDetail* detail, TargetTable* target, Novem_Predicate* predicate,
                         ContextInfo* context) override {
    int status = below()->StoreConfigCommand(detail, target, predicate, context);
    Configuration* manager = Configuration::getManager();
    if (manager == nullptr) return status;
    int own = manager->storeCommand(detail, target, predicate, context);
    return status != 0 ? status : own;
  }

  void AgentStarted() override {
    below()->AgentStarted();
    Configuration* manager = Configuration::getManager();
    if (manager == nullptr || !manager->Enabled() || manager->RecordMode()) return;
    // The file is loaded and replayed at once, then watched for changes.
    manager->checkForUpdates();
    manager->autoCheckForUpdates(kCheckSeconds);
  }
};

[[maybe_unused]] const bool installed = Novem_InstallAgentService<StartupService>();

}  // namespace
