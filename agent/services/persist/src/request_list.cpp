// Answering the monitoring server's request list: each entry the server wants running is
// matched against the inactive records and its situation restarted; the acknowledgement
// carries the agent's request ids back.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "qgn/client_keys.h"
#include "qgn/persist_situation.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"
#include "qgn/rpc_remote_manager.h"
#include "qgn/stored_commands.h"
#include "situation_text.h"

int PersistSituation::processRequestItem(StoredRequest* entry) {
  if (entry == nullptr) return 1;
  return entry->state == 1 ? startSituation(entry) : 0;
}

int PersistSituation::startSituation(StoredRequest* entry) {
  RAS1_DECLARE("QGN");
  if (entry->proxyRequestId == 0) {
    RAS1_TRACE(RAS1_ERROR, "No proxy request handle. Unable to start %.33s, table %.11s",
               entry->situationName, entry->tableName);
    return 1;
  }
  SituationRecord starting;
  {
    Hold hold(this);
    SituationRecord* record = findInactiveSituation(entry);
    if (record == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "Unable to locate inactive matching request in cache:");
      if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR) printStoredRequest(entry);
      return 1;
    }
    record->context = ContextInfo{entry->proxyRequestId, 0};
    // Claimed: no other entry and no cleanup takes the record while it starts.
    record->flags |= SituationRecord::kActive;
    starting = *record;
  }
  // The start runs without the manager's lock: it takes the table manager's locks, and a
  // request destroyed under those locks marks its record inactive under this one.
  starting.flags &= ~SituationRecord::kActive;
  invokeSituation(&starting);

  Hold hold(this);
  SituationRecord* record = findBySerial(starting.serial);
  uint32_t agentId = starting.Active() ? starting.context.agentRequestId : 0;
  // The new request may already have ended again; then the record stays inactive.
  vexo* running = agentId != 0 ? vexo::UseHandle(agentId) : nullptr;
  if (running != nullptr) running->Drop();
  if (record != nullptr) {
    if (running != nullptr) {
      record->context = starting.context;
      noteActivity();
    } else {
      record->flags &= ~SituationRecord::kActive;
      record->context = ContextInfo{0, 0};
    }
  }
  if (running != nullptr) {
    entry->agentRequestId = agentId;
  } else {
    RAS1_TRACE(RAS1_ERROR, "Unable to locate persist situation: ");
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR) {
      printStoredRequest(entry);
      dumpSituationRecords();
    }
  }
  return 0;
}

int PersistSituation::invokeSituation(SituationRecord* record) {
  RAS1_DECLARE("QGN");
  StartDetail start;
  RequestDetail& detail = start.detail;
  detail.sampleType = static_cast<_IntfSampleType>(record->sampleType);
  detail.interval = record->interval;
  qfn::CopyToField(detail.situationName, qfn::FieldText(record->situationName));
  qfn::CopyToField(detail.destinationNode, qfn::FieldText(record->destination));
  // Kept commands and client keys are deciphered for the start.
  std::string text;
  if (!Novem_DecipherStoredCommands(
          std::string(record->Instructions(),
                      strnlen(record->Instructions(), record->instructionLen)),
          &text)) {
    RAS1_TRACE(RAS1_ERROR, "The command of %s cannot be deciphered: not started", record->itemName);
    return 0;
  }
  text = Novem_DecipherClientKeys(text.c_str());
  start.instructions.reset(new (std::nothrow) char[text.size() + 1]);
  if (start.instructions != nullptr)
    memcpy(start.instructions.get(), text.c_str(), text.size() + 1);
  if (record->filterPlanLen != 0) {
    start.predicate.reset(new (std::nothrow) Novem_PredicateFilter(
        record->filterPlanLen, record->literalPoolLen, record->AfterInstructions()));
  } else if (record->literalPoolLen != 0) {
    std::vector<uint8_t> entries =
        persist::HostEntries(record->AfterInstructions(), record->literalPoolLen);
    start.predicate.reset(new (std::nothrow)
                              Novem_PredicateArray(record->literalPoolLen, entries.data()));
  }
  RemoteManager* remote = RemoteManager::GetManager();
  if (remote == nullptr) return 0;
  RAS1_TRACE(RAS1_STATE, " ============== Starting %s from PersistSituation File",
             record->itemName);
  ContextInfo context = record->context;
  TargetTable target = record->target;
  if (remote->Start(&target, std::move(start), &context) == 0) {
    record->flags |= SituationRecord::kActive;
    record->context = context;
    {
      Hold hold(this);
      noteActivity();
    }
    RAS1_TRACE(RAS1_DETAIL, "After start: ");
    if (RAS1_Sync(&RAS1__EPB_) & RAS1_DETAIL) printSitRec(nullptr, record);
  }
  remote->Drop();
  return 0;
}

int PersistSituation::removeSituation(StoredRequest* entry) {
  Hold hold(this);
  SituationRecord* record = findSituation_request(entry);
  if (record == nullptr) return 3;
  int status = dropwatchuation(record);
  writePersistSituation();
  return status;
}
