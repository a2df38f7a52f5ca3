#include "thresh_command.h"

#include <cstring>
#include <mutex>
#include <string>

#include "override_reader.h"
#include "qfn/ras1.h"
#include "qgn/remote_manager.h"
#include "qgn/request.h"
#include "qgn/table_manager.h"
#include "qgnlimits/thresholds.h"
#include "situation_list.h"

namespace {

constexpr int32_t kNoStorage = 0x21020002;

// Parses one command document whole and, only when all of it was read, lists or merges
// its situations under the exclusive hold: a document that breaks off changes nothing.
// The status of the parse and the name of the situation element read last.
uint32_t ParseCommandText(SituationList* situations, const char* text, int length,
                          std::string* lastSituation) {
  auto state = std::make_unique<ReaderState>();
  OwnedParser parser = CreateOverrideParser(state.get());
  uint32_t status = parser != nullptr ? parserDataInternal(parser.get(), text, length)
                                      : static_cast<uint32_t>(kNoStorage);
  std::unique_lock<std::shared_mutex> hold(situations->Lock());
  if (status == 0) ApplyClosedSituations(state.get(), situations);
  *lastSituation = situations->LastSituation();
  return status;
}

// The walk over running requests, which re-fetch their thresholds; 0 when every callback
// went on. Runs without the plug-in lock: a request's re-fetch takes it shared.
int32_t ReapplyOverrides(std::string lastSituation) {
  RemoteManager* manager = RemoteManager::GetManager();
  if (manager == nullptr) return 0;
  return manager->ForEachTableManager(&lastSituation, threshRemoteMgrCallback);
}

// 0, or the command's parse status (1 for an empty text, the parser's error code).
uint32_t ParseAndReapply(const char* text, int length, int32_t* walkStatus) {
  SituationList* situations = QGN_InitializeConfigThresh();
  if (situations == nullptr) {
    *walkStatus = kNoStorage;
    return static_cast<uint32_t>(kNoStorage);
  }
  std::string lastSituation;
  uint32_t status = ParseCommandText(situations, text, length, &lastSituation);
  *walkStatus = ReapplyOverrides(std::move(lastSituation));
  return status;
}

}  // namespace

extern "C" int32_t QGN_PredicateParserBuffer(const char* text, int length) {
  int32_t walkStatus = 0;
  ParseAndReapply(text, length, &walkStatus);
  return walkStatus;
}

int threshRemoteMgrCallback(void* context, TableManager* manager) {
  RAS1_DECLARE("QGNLIMITS");
  if (manager == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input table manager pointer is NULL");
    return 1;
  }
  manager->CheckRunningRequests(IntfException, threshTableMgrCallback, context);
  return manager->CheckRunningRequests(IntfEvent, threshTableMgrCallback, context);
}

int threshTableMgrCallback(void* context, vexo* request) {
  RAS1_DECLARE("QGNLIMITS");
  if (request == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input vexo pointer is NULL");
    return 1;
  }
  const auto* lastSituation = static_cast<const std::string*>(context);
  if (strcmp(request->SituationName(), lastSituation->c_str()) == 0) request->GetUserThresholds();
  return 0;
}

// A refused command (no text, a document the parser rejects) is finished with a nonzero
// result and its reason, so that it is not reported as done.
long configThreshCallback(VexoAutomationCapsule* capsule) {
  const char* command = capsule->Command();
  const char* colon = strchr(command, ':');
  if (colon != nullptr) {
    const char* text = colon + 1;
    int32_t walkStatus = 0;
    uint32_t status = ParseAndReapply(text, static_cast<int>(strlen(text)), &walkStatus);
    if (status != 0) {
      char message[96] = "Input string or length invalid. Abort request.";
      if (status != 1) {
        snprintf(message, sizeof(message), "Threshold override document refused, parse error %u.",
                 status);
      }
      capsule->SetResults(static_cast<long>(status));
      capsule->SetMessage(message);
    }
  }
  capsule->Request()->FinishedAutomationCommand(capsule);
  return 0;
}
