// The autonomous mode manager.
#include "autonomous_manager.h"

#include <chrono>
#include <cstring>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/autonomous.h"
#include "qgn/framework.h"
#include "qgn/oplog.h"
#include "qgn/remote_manager.h"
#include "qgn/table_manager.h"
#include "qlbsieve/flt1.h"
#include "qys/attributes.h"

namespace {

constexpr int kNotSaved = 7;
constexpr uint32_t kTransportLimit = 0xfffe00;
constexpr size_t kAuditRoom = 245;
constexpr size_t kPairRoom = 8000;
constexpr int kFilterEnd = 63;
constexpr int16_t kPairEntry = 300;

const char* StateName(int16_t state) {
  static const char* const kNames[] = {"AutoInvalid", "AutoInitial", "AutoActive", "AutoExit"};
  return state >= 0 && state <= 3 ? kNames[state] : "AutoUnknown";
}

// The value of KEYWORD( in the instructions, up to its ")"; a blank when absent.
std::string Keyword(const char* instructions, const char* keyword) {
  const char* at = instructions != nullptr ? strstr(instructions, keyword) : nullptr;
  char value[128];
  if (at == nullptr || vexo::ExtractOption(at + strlen(keyword), value, sizeof value, nullptr) != 0)
    return " ";
  return value;
}

// Splits at commas, as the operations log records take the pairs.
std::vector<std::string> Pieces(const std::string& text) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return pieces;
}

}  // namespace

AutonomousSituationManager::AutonomousSituationManager(int16_t mode, int32_t queueSize,
                                                       int16_t drop, int exitWaitSeconds)
    : mode_(mode),
      drop_(drop == 1 ? 1 : 0),
      queueSize_(queueSize < 1 ? 512 : queueSize),
      exitWaitSeconds_(exitWaitSeconds) {
  RAS1_DECLARE("QGN");
  state_ = AutoInitial;
  try {
    scanTask_ = std::thread([this] { ScanTask(); });
  } catch (const std::system_error& error) {
    RAS1_TRACE(RAS1_ERROR, "*A-INFO: Unable to create event data scan thread status=%d\n",
               error.code().value());
    RAS1_TRACE(RAS1_ERROR,
               "*A-INFO: unable to create autonomous data upload task. Service disabled");
    state_ = AutoInvalid;
    return;
  }
  try {
    exitTask_ = std::thread([this] { ExitTask(); });
  } catch (const std::system_error& error) {
    RAS1_TRACE(RAS1_ERROR,
               "*A-INFO: Unable to create autonomous event processing thread status=%d\n",
               error.code().value());
    RAS1_TRACE(RAS1_ERROR, "*A-INFO: unable to create autonomous exit task. Service disabled");
    state_ = AutoInvalid;
    return;
  }
  QYS_AttrInitialize();  // the display names of the audit records
}

AutonomousSituationManager::~AutonomousSituationManager() {
  RAS1_DECLARE("QGN");
  // Both tasks end before the entries and the blocks they use go.
  StopTasks();
  RAS1_TRACE(RAS1_STATE, "*A-INFO: AutonomousSituationManager deleted");
}

void AutonomousSituationManager::StopTasks() {
  stopping_ = true;
  Signal(&exitBlock_);
  Signal(&scanBlock_);
  if (exitTask_.joinable()) exitTask_.join();
  if (scanTask_.joinable()) scanTask_.join();
}

bool AutonomousSituationManager::Stopping() const {
  return stopping_.load() || Novem_QueryShutdown() != 0;
}

// ---- state and counts ----

void AutonomousSituationManager::setAutonomousState(State state) {
  RAS1_DECLARE("QGN");
  std::lock_guard<std::mutex> guard(stateLock_);
  state_ = state;
  RAS1_TRACE(RAS1_STATE, "*A-INFO: Autonomous operation state set to %s", StateName(state));
}

AutonomousSituationManager::State AutonomousSituationManager::autonomousState() {
  std::lock_guard<std::mutex> guard(stateLock_);
  return state_;
}

bool AutonomousSituationManager::noSituationSaved() {
  std::lock_guard<std::mutex> guard(stateLock_);
  return sampleCount_ == 0 && eventCount_ == 0;
}

int32_t AutonomousSituationManager::eventSituationCount() {
  std::lock_guard<std::mutex> guard(stateLock_);
  return eventCount_;
}

int32_t AutonomousSituationManager::sampleSituationCount() {
  std::lock_guard<std::mutex> guard(stateLock_);
  return sampleCount_;
}

void AutonomousSituationManager::countSituation(int32_t type, int delta) {
  RAS1_DECLARE("QGN");
  std::lock_guard<std::mutex> guard(stateLock_);
  int32_t* count = type == IntfEvent       ? &eventCount_
                   : type == IntfException ? &sampleCount_
                                           : nullptr;
  if (count == nullptr) return;
  *count += delta;
  if (*count < 0) {
    RAS1_TRACE(RAS1_ERROR,
               type == IntfEvent
                   ? "*A-INFO: ERROR - decrease event sit count to negative. Set to zero"
                   : "*A-INFO: ERROR - decrease sample sit count to negative. Set to zero");
    *count = 0;
  }
}

// ---- entries ----

bool AutonomousSituationManager::isExcludedSituation(vexo* request) {
  const char* name = request->SituationName();
  return request->IsHistoryRequest() != 0 || strncmp(name, "HEARTBEAT", 9) == 0 ||
         strncmp(name, "_Z_", 3) == 0;
}

AutonomousSituationManager::RuleNames AutonomousSituationManager::getSituationRuleName(
    vexo* request) {
  RAS1_DECLARE("QGN");
  RuleNames names;
  const char* instructions = request->_get_instructions();
  if (instructions == nullptr) {
    RAS1_TRACE(RAS1_DETAIL, "Situation %s instruction not found. No Rule name retrieved",
               request->SituationName());
    return names;
  }
  names.rulename = Keyword(instructions, "RULENAME(");
  names.ruleroot = Keyword(instructions, "RULEROOT(");
  names.lstdate = Keyword(instructions, "LSTDATE(");
  RAS1_TRACE(RAS1_DETAIL, "Using siutation name <%s> RuleRoot <%s> RuleName <%s> LastData <%s>",
             request->SituationName(), names.ruleroot.c_str(), names.rulename.c_str(),
             names.lstdate.c_str());
  return names;
}

SavedSituationEntry* AutonomousSituationManager::locateSituationEntry(vexo* request) {
  RAS1_DECLARE("QGN");
  if (request == nullptr || request->SituationName()[0] == '\0' || isExcludedSituation(request))
    return nullptr;
  RuleNames names = getSituationRuleName(request);
  std::lock_guard<std::mutex> guard(arrayLock_);
  if (noSituationSaved()) return nullptr;
  RAS1_TRACE(RAS1_DETAIL, "*A-INFO: Current situation count event(%d) sample(%d)",
             eventSituationCount(), sampleSituationCount());
  const bool active = autonomousState() == AutoActive;
  for (const auto& entry : entries_) {
    bool match;
    if (active) {
      match = entry->context == request->Handle();
    } else {
      // A request started after a reconnection finds the rows kept for its predecessor.
      RAS1_TRACE(RAS1_DETAIL, "Check matching entry fields:");
      RAS1_TRACE(RAS1_DETAIL, "Appl<%s> table<%s> situation<%s>", entry->application.c_str(),
                 entry->table.c_str(), entry->situation.c_str());
      RAS1_TRACE(RAS1_DETAIL, "Rule<%s>  root<%s>  lastDate<%s>", entry->rulename.c_str(),
                 entry->ruleroot.c_str(), entry->lstdate.c_str());
      match = entry->application == request->ApplicationName() &&
              entry->table == request->TableName() &&
              entry->situation == request->SituationName() && entry->rulename == names.rulename &&
              entry->ruleroot == names.ruleroot && entry->lstdate == names.lstdate;
    }
    if (match) {
      RAS1_TRACE(RAS1_DETAIL, "*A-INFO: Entry %p found for situation %s",
                 static_cast<void*>(entry.get()), request->SituationName());
      return entry.get();
    }
  }
  return nullptr;
}

SavedSituationEntry* AutonomousSituationManager::newwatchuationEntry(vexo* request) {
  RAS1_DECLARE("QGN");
  if (SavedSituationEntry* found = locateSituationEntry(request)) return found;
  if (request == nullptr || request->SituationName()[0] == '\0' || isExcludedSituation(request))
    return nullptr;
  auto entry = std::make_unique<SavedSituationEntry>();
  RuleNames names = getSituationRuleName(request);
  entry->context = request->Handle();
  entry->sampleType = request->_get_sampletype();
  entry->application = std::string(request->ApplicationName()).substr(0, 12);
  entry->table = std::string(request->TableName()).substr(0, 12);
  entry->situation = std::string(request->SituationName()).substr(0, 34);
  entry->name = (entry->application + "." + entry->table + "." + entry->situation).substr(0, 60);
  entry->rulename = names.rulename.substr(0, 34);
  entry->ruleroot = names.ruleroot.substr(0, 34);
  entry->lstdate = names.lstdate.substr(0, 19);
  // Event situations keep many sets; a sampled situation its first true sample.
  uint32_t capacity = entry->sampleType == IntfEvent ? static_cast<uint32_t>(queueSize_) : 1;
  entry->queue =
      std::make_unique<AutonomousSituationDataQueue>(entry->name.c_str(), capacity, drop_);
  SavedSituationEntry* made = entry.get();
  int32_t size;
  {
    std::lock_guard<std::mutex> guard(arrayLock_);
    entries_.push_back(std::move(entry));
    size = static_cast<int32_t>(entries_.size());
    if (autonomousState() != AutoActive) setAutonomousState(AutoActive);
    countSituation(made->sampleType, 1);
  }
  RAS1_TRACE(RAS1_STATE,
             "*A-INFO: SavedSituationEntry create for %s context %12.0u new array size %d "
             "sample(%d) event(%d)",
             made->name.c_str(), made->context, size, sampleSituationCount(),
             eventSituationCount());
  return made;
}

int AutonomousSituationManager::removeSituationEntry(SavedSituationEntry* entry, int force) {
  RAS1_DECLARE("QGN");
  bool removable = false;
  if (entry != nullptr) {
    std::lock_guard<std::mutex> hold(entry->lock);
    removable = force != 0 || entry->queue == nullptr || !entry->queue->anyDataQueued();
  }
  if (!removable) {
    if (noSituationSaved())
      RAS1_TRACE(RAS1_STATE, "*A-INFO: Situation %s cannot be deleted, no saved situation exist",
                 entry != nullptr ? entry->name.c_str() : "");
    return 0;
  }
  {
    std::lock_guard<std::mutex> guard(arrayLock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->get() != entry) continue;
      std::unique_ptr<SavedSituationEntry> owned = std::move(*it);
      entries_.erase(it);
      countSituation(owned->sampleType, -1);
      RAS1_TRACE(RAS1_STATE,
                 "*A-INFO: SavedSituationEntry deleted for %s context %12.0u, %d situation remain "
                 "- sample(%d) event(%d)",
                 owned->name.c_str(), owned->context, static_cast<int>(entries_.size()),
                 sampleSituationCount(), eventSituationCount());
      owned->context = 0;
      std::lock_guard<std::mutex> hold(owned->lock);
      owned->queue.reset();
      break;
    }
  }
  if (noSituationSaved()) {
    RAS1_TRACE(RAS1_STATE, "*A-INFO: No active situation outstanding");
    if (autonomousState() == AutoExit) setAutonomousState(AutoInitial);
  }
  return 1;
}

int AutonomousSituationManager::dropwatchuation(vexo* request, int force) {
  return removeSituationEntry(locateSituationEntry(request), force);
}

int AutonomousSituationManager::removeSituationRowData(SavedSituationEntry* entry, uint32_t group) {
  if (entry == nullptr) return 0;
  std::lock_guard<std::mutex> hold(entry->lock);
  return entry->queue != nullptr ? entry->queue->deleteDataOnQueued(group) : 0;
}

void AutonomousSituationManager::dropwatchuationRowsData(vexo* request, uint32_t group) {
  removeSituationRowData(locateSituationEntry(request), group);
}

bool AutonomousSituationManager::isAnyDataOnQueue(vexo* request) {
  SavedSituationEntry* entry = locateSituationEntry(request);
  if (entry == nullptr) return false;
  std::lock_guard<std::mutex> hold(entry->lock);
  return entry->queue != nullptr && entry->queue->anyDataQueued();
}

// ---- rows ----

int AutonomousSituationManager::addSituationRowData(vexo* request, uint32_t rowSize,
                                                    uint32_t rowCount, const char* rows) {
  RAS1_DECLARE("QGN");
  if (request == nullptr || isExcludedSituation(request)) return 0;
  SavedSituationEntry* entry = newwatchuationEntry(request);
  if (entry == nullptr || entry->queue == nullptr) return kNotSaved;
  if (entry->sampleType == IntfException) {
    if (rowCount == 0) {
      // The situation is no longer true: what was kept of it is void.
      if (removeSituationRowData(entry, 0) > 0) {
        char text[kAuditRoom + 1];
        snprintf(text, sizeof text, "Situation %s for %s.%s reset", request->SituationName(),
                 request->ApplicationName(), request->TableName());
        Vexo_insert_log("QGNNOVEM005", text, "Autonomous");
      }
      return 0;
    }
    // A sampled situation keeps the first true sample taken while the server was away.
    std::lock_guard<std::mutex> hold(entry->lock);
    if (entry->queue->anyDataQueued()) return 0;
  }
  int status;
  {
    std::lock_guard<std::mutex> hold(entry->lock);
    status = entry->queue->addDataToQueue(rowSize, rowCount, rows);
  }
  if (status != 0) return status;
  RAS1_TRACE(RAS1_STATE, "*A-INFO: Situation %s data row saved, row size %d row count %d",
             request->SituationName(), static_cast<int>(rowSize), static_cast<int>(rowCount));
  writeAuditRecord(request, entry, rows);
  return 0;
}

char* AutonomousSituationManager::groupSituationRowsData(vexo* request, uint32_t room,
                                                         uint32_t* rows, uint32_t* bytes,
                                                         uint32_t* size) {
  RAS1_DECLARE("QGN");
  *rows = *bytes = *size = 0;
  SavedSituationEntry* entry = locateSituationEntry(request);
  if (entry == nullptr) {
    RAS1_TRACE(RAS1_ENTRYEXIT, "*A-INFO: Saved autonomous situation %s not found",
               request != nullptr ? request->SituationName() : "");
    return nullptr;
  }
  if (room >= kTransportLimit) return nullptr;
  std::unique_ptr<char[]> buffer;
  {
    std::lock_guard<std::mutex> hold(entry->lock);
    if (entry->queue == nullptr) return nullptr;
    // The buffer holds the kept sets that fit the transport and the current sample.
    buffer = entry->queue->groupDataRowsToBuffer(rows, bytes, kTransportLimit - room, room);
  }
  if (buffer == nullptr) return nullptr;
  *size = *bytes + room;
  RAS1_TRACE(RAS1_DETAIL, "*A-INFO: Saved autonomous situation %s group row count %d size %d",
             entry->name.c_str(), static_cast<int>(*rows), static_cast<int>(*bytes));
  return buffer.release();
}

void AutonomousSituationManager::resetGroupSituationRowsData(vexo* request) {
  RAS1_DECLARE("QGN");
  SavedSituationEntry* entry = locateSituationEntry(request);
  int cleared = 0;
  if (entry != nullptr) {
    std::lock_guard<std::mutex> hold(entry->lock);
    if (entry->queue != nullptr) cleared = entry->queue->resetGroupDataRows();
  }
  if (cleared == 0) RAS1_TRACE(RAS1_ENTRYEXIT, "*A-INFO: Warning - no group data row reset");
}

// ---- audit records ----

namespace {

// The attribute group's display name of a table, from the attribute files; the table name
// without one.
std::string TableDisplayName(const char* table) {
  char group[66] = {};
  if (table != nullptr && ATTR1_GetAttributeTableName(table, group, nullptr) == 1) return group;
  return table != nullptr ? table : "";
}

// The attribute's display name of a column (looked up as table, cut to 10 characters, "."
// and column); the column name without one.
std::string AttributeDisplayName(const char* table, const char* column) {
  char attribute[66] = {};
  int16_t scale = 0;
  int16_t precision = 0;
  const std::string key = std::string(table != nullptr ? table : "").substr(0, 10) + "." + column;
  if (ATTR1_GetAttributeName(key.c_str(), attribute, &scale, &precision) == 1) return attribute;
  return column;
}

}  // namespace

void AutonomousSituationManager::writeAuditRecord(vexo* request, SavedSituationEntry* entry,
                                                  const char* rows) {
  RAS1_DECLARE("QGN");
  char header[kAuditRoom + 1];
  snprintf(header, sizeof header, "Situation %s triggered, %s ", request->SituationName(),
           TableDisplayName(request->TableName()).c_str());
  // The pairs of threshold and first-row value of each compared column.
  std::string pairs;
  FLT1_FILTERINFO* info = nullptr;
  request->ResetFilterIndex();
  for (int guard = 0; guard < 4096 && request->GetFilterInfo(&info) != kFilterEnd; ++guard) {
    if (info == nullptr) break;
    if (info->version != kPairEntry || info->columnName == nullptr) continue;
    ColumnInfo column{};
    if (request->GetColumnInfoByName(&column, info->columnName) != 0) continue;
    size_t needed = static_cast<size_t>(column.length) + info->valueLen + 10;
    if (pairs.size() >= kPairRoom ||
        kPairRoom - pairs.size() < needed + strlen(info->columnName) + 10) {
      RAS1_TRACE(RAS1_DETAIL,
                 "A-INFO: Autonomous audit trail operation log record for %s does not contain all "
                 "predicate value pairs",
                 entry->name.c_str());
      break;
    }
    std::vector<char> text(needed + 32);
    int n = Novem_outputNumericValue(Novem_SQLtypeToIntfDataType(info->dataType), text.data(), 0,
                                     info->valueLen, static_cast<const char*>(info->value));
    std::string threshold(text.data(), static_cast<size_t>(n));
    n = rows != nullptr && column.length > 0
            ? Novem_outputNumericValue(column.type, text.data(), 0, column.length,
                                       rows + column.offset)
            : 0;
    pairs += AttributeDisplayName(request->TableName(), info->columnName) + "[" + threshold +
             "] value<" + std::string(text.data(), static_cast<size_t>(n)) + "> ,";
  }
  request->ResetFilterIndex();
  RAS1_TRACE(RAS1_FLOW, "*A-INFO: Situation threshold data %s", pairs.c_str());

  std::string head = header;
  size_t room = kAuditRoom > head.size() ? kAuditRoom - head.size() : 0;
  int number = 0;
  const bool numbered = pairs.size() > room;
  auto numberText = [&number] {
    char text[16];
    snprintf(text, sizeof text, "(%02d) ", ++number);
    return std::string(text);
  };
  if (numbered) room = room > 5 ? room - 5 : 0;
  std::string record = head + (numbered ? numberText() : "");
  const size_t start = record.size();
  int skipped = 0;
  for (const std::string& piece : Pieces(pairs)) {
    RAS1_TRACE(RAS1_DETAIL, "Avail=%d Skip=%d Seg=%d %d %s",
               static_cast<int>(room - (record.size() - start)), skipped,
               static_cast<int>(piece.size()), number, piece.c_str());
    if (piece.size() > room) {
      ++skipped;
      continue;
    }
    if (record.size() - start + piece.size() > room) {
      RAS1_TRACE(RAS1_DETAIL, "*A-INFO: QGNNOVEM005 %s", record.c_str());
      Vexo_insert_log("QGNNOVEM005", record.c_str(), "Autonomous");
      record = head + (numbered ? numberText() : "");
    }
    record += piece;
  }
  if (record.size() > start || pairs.empty()) {
    RAS1_TRACE(RAS1_FLOW, "*A-INFO: QGNNOVEM005 %s", record.c_str());
    Vexo_insert_log("QGNNOVEM005", record.c_str(), "Autonomous");
  }
  if (skipped > 0)
    RAS1_TRACE(RAS1_FLOW, "*A-INFO: Not all %s pridicate value pair output to OpLog",
               entry->name.c_str());
}

// ---- reconnection ----

void AutonomousSituationManager::listSavedSituations() {
  RAS1_DECLARE("QGN");
  std::lock_guard<std::mutex> guard(arrayLock_);
  RAS1_TRACE(RAS1_DETAIL, "*A-INFO: Current situation count - event(%d) sample(%d)",
             eventSituationCount(), sampleSituationCount());
  if (!entries_.empty()) RAS1_TRACE(RAS1_ERROR, "*A-INFO: Outstanding situation list:");
  int index = 0;
  for (const auto& entry : entries_) {
    std::lock_guard<std::mutex> hold(entry->lock);
    RAS1_TRACE(RAS1_ERROR, "*A-INFO: % 4.0d %12.0u data queue size % 4.0d %s <%s> <%s> <%s>",
               index++, entry->context,
               entry->queue != nullptr ? static_cast<int>(entry->queue->Count()) : 0,
               entry->name.c_str(), entry->rulename.c_str(), entry->ruleroot.c_str(),
               entry->lstdate.c_str());
  }
}

bool AutonomousSituationManager::Pause() {
  std::unique_lock<std::mutex> guard(exitBlock_.mutex);
  exitBlock_.condition.wait_for(guard, std::chrono::seconds(1), [this] { return Stopping(); });
  return !Stopping();
}

int AutonomousSituationManager::exitAutonomousMode() {
  RAS1_DECLARE("QGN");
  if (autonomousState() != AutoActive) return 0;
  setAutonomousState(AutoExit);
  listSavedSituations();
  RAS1_TRACE(RAS1_ENTRYEXIT, "*A-INFO: Wait for autonomous request to stop");
  int stopped = 0;
  // The requests of the kept situations end as the server restarts its situations. One
  // that never does must not hold this task: it gives up after the bound, and at shutdown.
  for (int waited = 0;; ++waited) {
    size_t total;
    {
      std::lock_guard<std::mutex> guard(arrayLock_);
      stopped = 0;
      total = entries_.size();
      for (const auto& entry : entries_) {
        vexo* request = vexo::UseHandle(entry->context);
        if (request == nullptr)
          ++stopped;
        else
          request->Drop();
      }
    }
    if (static_cast<size_t>(stopped) >= total) {
      RAS1_TRACE(RAS1_ENTRYEXIT, "*A-INFO: All autonomous request stopped");
      break;
    }
    if (waited >= exitWaitSeconds_) {
      RAS1_TRACE(RAS1_ERROR,
                 "*A-INFO: %d autonomous request still running after %d seconds, not waiting "
                 "for them",
                 static_cast<int>(total) - stopped, exitWaitSeconds_);
      break;
    }
    if (!Pause()) return stopped;
  }
  if (noSituationSaved()) {
    RAS1_TRACE(RAS1_DETAIL, "*A-INFO: No active situation outstanding");
  } else if (!Novem_AgentServices()->PersistingSituations()) {
    RAS1_TRACE(RAS1_DETAIL, "*A-INFO: Signalling event situation scan task to proceed");
    SignalScan();
  }
  RAS1_TRACE(RAS1_STATE, "*A-INFO: Autonomous Operation Stopped. %d active request stopped",
             stopped);
  return stopped;
}

void AutonomousSituationManager::Signal(WakeUp* block) {
  std::lock_guard<std::mutex> guard(block->mutex);
  block->value = 0;
  block->signalled = true;
  block->condition.notify_all();
}

void AutonomousSituationManager::SignalExit() { Signal(&exitBlock_); }
void AutonomousSituationManager::SignalScan() { Signal(&scanBlock_); }

bool AutonomousSituationManager::Wait(WakeUp* block) {
  std::unique_lock<std::mutex> guard(block->mutex);
  block->condition.wait(guard, [&] { return block->signalled || stopping_.load(); });
  block->signalled = false;
  block->value = 0;
  return !Stopping();
}

void AutonomousSituationManager::ExitTask() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ENTRYEXIT, "*A-INFO: Autonomous Agent exit processing task started. Thread ID %X",
             BSS1_ThreadID());
  for (;;) {
    RAS1_TRACE(RAS1_STATE, "*A-INFO: Enter blocking wait for Autonomous Operation exit condition.");
    if (!Wait(&exitBlock_)) break;
    RAS1_TRACE(RAS1_STATE, "*A-INFO: Autonomous Operation exit signal received");
    exitAutonomousMode();
  }
  RAS1_TRACE(RAS1_ENTRYEXIT, "*A-INFO: Autonomous Agent exit processing task ended. Thread ID %X",
             BSS1_ThreadID());
}

namespace {

struct ScanPass {
  AutonomousSituationManager* manager;
  uint32_t counter;
};

int matchAutoRequestCallback(void* argument, vexo* request) {
  RAS1_DECLARE("QGN");
  auto* pass = static_cast<ScanPass*>(argument);
  if (request == nullptr || pass->manager == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "*A-INFO: Input vexo pointer or autonomous manager invalid %p %p",
               static_cast<void*>(request), static_cast<void*>(pass->manager));
    return 1;
  }
  if (pass->manager->locateSituationEntry(request) == nullptr) return 0;
  vexo* pinned = vexo::UseHandle(request->Handle());
  if (pinned == nullptr) return 0;
  pinned->Sample();
  pinned->ClearCount();
  pinned->Drop();
  pass->counter = 1;
  return 0;
}

int matchAutoTableCallback(void* argument, TableManager* table) {
  RAS1_DECLARE("QGN");
  if (table == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "*A-INFO: Input table manager pointer is NULL");
    return 1;
  }
  return table->CheckRunningRequests(IntfEvent, matchAutoRequestCallback, argument);
}

}  // namespace

void AutonomousSituationManager::ScanTask() {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_ENTRYEXIT, "*A-INFO: Autonomous Agent event scan task started. Thread ID %X",
             BSS1_ThreadID());
  for (;;) {
    RAS1_TRACE(RAS1_STATE,
               "*A-INFO: Enter blocking wait for Autonomous Operation data upload condition.");
    if (!Wait(&scanBlock_)) break;
    RAS1_TRACE(RAS1_STATE, "*A-INFO: Autonomous Operation data upload signal received");
    if (noSituationSaved() || eventSituationCount() == 0 || autonomousState() != AutoExit) {
      RAS1_TRACE(RAS1_ENTRYEXIT, "*A-INFO: No exit work found");
      continue;
    }
    RemoteManager* remote = RemoteManager::GetManager();
    if (remote == nullptr) {
      RAS1_TRACE(RAS1_ERROR, "*A-INFO: Unable to get remote manager object, exit!");
      break;
    }
    while (eventSituationCount() > 0 && !Stopping()) {
      ScanPass pass{this, 0};
      remote->ForEachTableManager(&pass, matchAutoTableCallback);
      RAS1_TRACE(RAS1_STATE, "*A-INFO: %u saved event situation data processed", pass.counter);
      if (pass.counter == 0 && !Pause()) break;
    }
  }
  RAS1_TRACE(RAS1_ENTRYEXIT, "*A-INFO: Autonomous Agent event scan task ended. Thread ID %X",
             BSS1_ThreadID());
}
