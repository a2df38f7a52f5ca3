// The persisted-situation manager: settings, the cache of records, storing started
// situations, marking stopped ones inactive, enabling and disabling, and the file.
#include "qgn/persist_situation.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "persist_settings.h"
#include "qfn/bss1.h"
#include "qfn/bytes.h"
#include "qfn/fixed_field.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qgn/client_keys.h"
#include "qgn/file_replace.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qgn/predicate.h"
#include "qgn/stored_commands.h"
#include "situation_file.h"
#include "situation_text.h"

namespace {

std::atomic<PersistSituation*> g_manager{nullptr};

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

std::string PersistSituationFileName(const char* originNode) {
  std::string name = "psit_";
  for (const char* p = originNode != nullptr ? originNode : ""; *p != '\0'; ++p) {
    // '/' and '\\' too: a node name must not lead the file out of its directory.
    bool replace = *p == ':' || *p == '.' || *p == '/' || *p == '\\';
    name += replace ? '_' : *p;
  }
  return name + ".str";
}

PersistSituation::PersistSituation() {
  RAS1_DECLARE("QGN");
  timer_.name = "Situation Mgr Cleanup";
  timer_.callback = cleanupTimeout;
  timer_.error = errorInTimer;
  timer_.argument = this;
  timer_.interval = {cleanupSeconds_, 0};

  const char* onOff = qgn::ReadNonEmpty(persist_settings::kManager);
  if (onOff != nullptr && (onOff[0] == 'N' || onOff[0] == 'n')) {
    reason_ = kSwitchedOff;
    RAS1_Printf(&RAS1__EPB_, __LINE__, "Agent persistent situation manager has been disabled.");
    return;
  }
  flags_ |= 1;
  cleanupSeconds_ = static_cast<int>(qfn::ReadSetting(persist_settings::kCleanSeconds));
  timer_.interval = {cleanupSeconds_, 0};

  const char* file = qgn::ReadNonEmpty(persist_settings::kFile);
  std::string name =
      file != nullptr ? std::string(file) : PersistSituationFileName(Novem_GetOriginnode());
  const char* directory = qgn::ReadNonEmpty(persist_settings::kPath);
  path_ = qfn::NativePath(directory != nullptr ? std::string(directory) + "/" + name : name);
  RAS1_TRACE(RAS1_STATE, "Using situation file name: %s, cleanup interval %d secs.", path_.c_str(),
             cleanupSeconds_);
  loadPersistSituation();
}

PersistSituation::~PersistSituation() {
  if (timerActive_) JQRA_cancel_timer(&timer_);
  if (g_manager.load() == this) g_manager = nullptr;
}

PersistSituation* PersistSituation::existingManager() { return g_manager.load(); }

PersistSituation* PersistSituation::getManager() {
  PersistSituation* manager = g_manager.load();
  if (manager == nullptr) {
    RAS1_DECLARE("QGN");
    RAS1_TRACE(RAS1_ERROR, "PersistSituation manager unavailable.");
  }
  return manager;
}

void PersistSituation::setManager(PersistSituation* manager) { g_manager = manager; }

int InitPersistSituationMgr() {
  if (g_manager.load() != nullptr) return 0;
  PersistSituation* manager = new (std::nothrow) PersistSituation();
  if (manager == nullptr) return 1;
  PersistSituation::setManager(manager);
  return 0;
}

int PersistSituation::IsEnabled() {
  Hold hold(this);
  return (flags_ & 1) != 0 ? 1 : 0;
}

int PersistSituation::DisableReason() {
  Hold hold(this);
  return reason_;
}

int32_t PersistSituation::NumSituations() {
  Hold hold(this);
  return count_;
}

void PersistSituation::setRequestListStatus(uint32_t status) {
  Hold hold(this);
  requestListStatus_ = status;
}

uint32_t PersistSituation::getRequestListStatus() {
  Hold hold(this);
  return requestListStatus_;
}

std::vector<SituationRecord> PersistSituation::Records() {
  Hold hold(this);
  return std::vector<SituationRecord>(cache_.begin(), cache_.end());
}

// ---- storing ----

int PersistSituation::storeSituation(RequestDetail* detail, TargetTable* target,
                                     Novem_Predicate* predicate, ContextInfo* context) {
  RAS1_DECLARE("QGN");
  if (detail == nullptr || target == nullptr || context == nullptr) return 1;
  if (detail->instructions == nullptr) {
    RAS1_TRACE(RAS1_STATE, "NULL instruction buffer. Ignoring persist of request \"%s\" ",
               detail->situationName);
    return 0;
  }
  Hold hold(this);
  if ((flags_ & 1) == 0) {
    RAS1_TRACE(RAS1_DETAIL, "Situation manager disabled, reason %d.", reason_);
    return 0;
  }
  char table[13] = {};
  memcpy(table, target->tableName, sizeof target->tableName);
  if (strcmp(table, "RNODESTS") == 0 || strcmp(table, "QGNCOMMAND") == 0 ||
      detail->sampleType == IntfDemand || detail->situationName[0] == '\0')
    return 0;

  const char* text = detail->instructions;
  // Client keys are kept enciphered under the key file, or left out without one; the
  // automation commands are kept enciphered too.
  std::string stored;
  if (!Novem_EncipherStoredCommands(Novem_EncipherClientKeys(text), &stored)) {
    RAS1_TRACE(RAS1_ERROR, "The command of %s cannot be enciphered: the situation is not kept",
               detail->situationName);
    return 0;
  }
  const size_t textLength = stored.size();
  SituationRecord r;
  r.instructionLen = persist::InstructionLength(textLength);
  if (r.instructionLen == 0) {
    RAS1_TRACE(RAS1_ERROR, "Instructions of %s too long to persist", detail->situationName);
    return 0;
  }
  qfn::CopyToField(r.itemName, qfn::FieldText(detail->situationName));
  if (persist::KeywordValue(text, "LSTDATE(", r.lstDate, sizeof r.lstDate))
    RAS1_TRACE(RAS1_DETAIL, "Using LSTDATE %s", r.lstDate);
  if (persist::KeywordValue(text, "RULEROOT(", r.ruleRoot, sizeof r.ruleRoot))
    RAS1_TRACE(RAS1_DETAIL, "Using RULEROOT %s", r.ruleRoot);
  if (persist::KeywordValue(text, "RULENAME(", r.ruleName, sizeof r.ruleName))
    RAS1_TRACE(RAS1_DETAIL, "Using RULENAME %s", r.ruleName);
  r.sampleType = static_cast<uint32_t>(detail->sampleType);
  r.interval = detail->interval;
  qfn::CopyToField(r.situationName, qfn::FieldText(detail->situationName));
  qfn::CopyToField(r.destination, qfn::FieldText(detail->destinationNode));
  r.context = *context;
  r.target = *target;
  r.reflex = strstr(text, "AUTO(") != nullptr ? 1 : 0;
  char work[200];
  if (persist::KeywordValue(text, "SNLUPD(", work, sizeof work)) {
    r.snLastUpd = static_cast<uint32_t>(atoi(work));
    RAS1_TRACE(RAS1_DETAIL, "Using subnode last upd %u", r.snLastUpd);
  }
  r.storedTime = static_cast<uint32_t>(BSS1_GetTime(nullptr));

  void* plan = nullptr;
  unsigned short planLength = 0, poolLength = 0;
  if (predicate != nullptr) predicate->GetFilterPlan(&plan, &planLength, &poolLength);
  if (plan == nullptr) planLength = poolLength = 0;
  r.filterPlanLen = planLength;
  r.literalPoolLen = poolLength;
  r.data.assign(r.instructionLen, 0);
  memcpy(r.data.data(), stored.data(), textLength);
  if (planLength != 0) {
    const auto* bytes = static_cast<const uint8_t*>(plan);
    r.data.insert(r.data.end(), bytes, bytes + planLength + poolLength);
  } else {
    // An array predicate hands out its entries; each goes to the file field by field.
    const auto* entries = static_cast<const Novem_PredicateEntry*>(plan);
    for (unsigned short i = 0; i < poolLength; ++i)
      persist::AppendEntry(entries[i].oper, entries[i].column, entries[i].value, &r.data);
  }
  return addNewSituation(r);
}

int PersistSituation::addNewSituation(const SituationRecord& record) {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (!cmpMajorSitRecKeys(*it, record)) continue;
    if (!it->Active()) {
      RAS1_TRACE(RAS1_DETAIL, "Found inactive matching request to be replaced.");
      dropwatchuation(&*it);
      break;
    }
    RAS1_TRACE(RAS1_DETAIL, "Found active matching request to bypass.");
  }
  SituationRecord added = record;
  added.flags |= SituationRecord::kActive;
  int status = saveSituation(added);
  if (status != 0) return status;
  status = writePersistSituation();
  noteActivity();
  setCleanupTimerActive();
  return status;
}

int PersistSituation::saveSituation(const SituationRecord& record) {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  try {
    cache_.push_back(record);
  } catch (const std::bad_alloc&) {
    RAS1_TRACE(RAS1_ERROR, "Unable to allocate SituationRecord of %d bytes for %s %.12s %s %s",
               static_cast<int>(record.Length()), record.situationName, record.target.tableName,
               record.ruleRoot, record.ruleName);
    return 1;
  }
  cache_.back().serial = nextSerial_++;
  ++count_;
  RAS1_TRACE(RAS1_STATE, "Added new situation record, (#recs %d): ", count_);
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_STATE) printSitRec(nullptr, &cache_.back());
  return 0;
}

int PersistSituation::dropwatchuation(SituationRecord* record) {
  RAS1_DECLARE("QGN");
  if (record == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Invalid input parm.");
    return 1;
  }
  Hold hold(this);
  for (auto it = cache_.begin(); it != cache_.end(); ++it) {
    if (&*it != record) continue;
    RAS1_TRACE(RAS1_DETAIL, "Deleting sit record (#recs %d): ", count_ - 1);
    cache_.erase(it);
    --count_;
    return 0;
  }
  return 3;
}

int PersistSituation::markSituationInactive(const ContextInfo* context) {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  if ((flags_ & 1) == 0) {
    RAS1_TRACE(RAS1_DETAIL, "Situation manager disabled, reason %d.", reason_);
    return 7;
  }
  if (context == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "Input ctx pointer is null.");
    return 1;
  }
  SituationRecord* record = findSituation_ctx(context);
  if (record == nullptr) {
    RAS1_TRACE(RAS1_STATE, "Unable to locate request (%u,%u) in cache.", context->proxyRequestId,
               context->agentRequestId);
    return 3;
  }
  RAS1_TRACE(RAS1_DETAIL, "Found cache request: ");
  record->flags &= ~SituationRecord::kActive;
  record->context = ContextInfo{0, 0};
  noteActivity();
  return 0;
}

// ---- enable and disable ----

int PersistSituation::EnableManager() {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  if ((flags_ & 1) == 0) {
    RAS1_TRACE(RAS1_STATE, "Enabling situation manager.");
    flags_ |= 1;
    reason_ = 0;
  } else {
    RAS1_TRACE(RAS1_STATE, "Manager is already enabled.");
  }
  return 0;
}

int PersistSituation::DisableManager(int reason) {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  if ((flags_ & 1) == 0) {
    RAS1_TRACE(RAS1_STATE, "Manager is already disabled.");
    return 7;
  }
  flags_ &= ~1u;
  reason_ = reason;
  setCleanupTimerInactive();
  activity_ = lastActivity_ = 0;
  freeRecords();
  ClearSituationFile();
  const char* why = reason == kFileErrors          ? "file I/O errors"
                    : reason == kNoServerSupport   ? "no Malvo support"
                    : reason == kRequestListErrors ? "RequestList RPC errors"
                                                   : "";
  char text[128];
  snprintf(text, sizeof text, "Disabling persistent situation mgr, %s.", why);
  RAS1_TRACE(RAS1_ERROR, "%s", text);
  Vexo_insert_log("QGNPSM001", text, "Novem SitMgr");
  return 0;
}

void PersistSituation::freeRecords() {
  cache_.clear();
  count_ = 0;
}

// ---- the file ----

// The whole file is replaced at once: a failed write keeps the old one and is reported.
int PersistSituation::writePersistSituation() {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  const int32_t now = BSS1_GetTime(nullptr);
  std::vector<uint8_t> bytes = persist::EncodeHeader(now, count_);
  for (const SituationRecord& record : cache_) persist::EncodeRecord(record, &bytes);
  int error = Novem_ReplaceFile(path_, bytes);
  if (error != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to open file %s for recording, error=%d", path_.c_str(), error);
    return error;
  }
  lastWriteTime_ = now;
  return 0;
}

void PersistSituation::ClearSituationFile() {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  int error = Novem_ReplaceFile(path_, {});
  if (error != 0) RAS1_TRACE(RAS1_ERROR, "Unable to clear file %s, error=%d", path_.c_str(), error);
}

int PersistSituation::loadPersistSituation() {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  File file(qfn::OpenRegularStream(path_));
  if (!file) return 0;  // no file yet
  uint8_t header[persist::kHeaderSize];
  if (fread(header, 1, sizeof header, file.get()) != sizeof header) return 0;
  persist::FileHeader head = persist::DecodeHeader(header);
  if (head.writeTime == lastWriteTime_) return 0;
  lastWriteTime_ = head.writeTime;

  std::vector<uint8_t> browse(4096);
  int status = 0;
  for (;;) {
    uint8_t word[4];
    size_t got = fread(word, 1, sizeof word, file.get());
    if (got == 0) break;  // end of the file
    uint32_t length = qfn::LoadLE32(word);
    // A length no record can have is a damaged file: refused before anything is allocated.
    if (got != sizeof word || length < SituationRecord::kFixedSize ||
        length > persist::kMaxRecordLength) {
      RAS1_TRACE(RAS1_ERROR, "Invalid situation record length %u in %s", length, path_.c_str());
      status = 4;
      break;
    }
    if (length > browse.size()) browse.resize(static_cast<size_t>(length) * 3 / 2);
    memcpy(browse.data(), word, sizeof word);
    SituationRecord record;
    if (fread(browse.data() + 4, 1, length - 4, file.get()) != length - 4 ||
        !persist::DecodeRecord(browse.data(), length, &record)) {
      RAS1_TRACE(RAS1_ERROR, "Short or damaged situation record of %u bytes in %s", length,
                 path_.c_str());
      status = 4;
      break;
    }
    Novem_CopyUnpad(nullptr, record.itemName, static_cast<int>(strnlen(record.itemName, 32)));
    size_t name = strlen(record.itemName);  // the blanks cut off become zeros
    memset(record.itemName + name, 0, sizeof record.itemName - name);
    record.context = ContextInfo{0, 0};
    record.flags &= ~SituationRecord::kActive;
    status = saveSituation(record);
    if (status != 0) break;
  }
  return status;
}

// ---- lookups ----

int PersistSituation::cmpMajorSitRecKeys(const SituationRecord& a, const SituationRecord& b) {
  using persist::SameText;
  bool same =
      SameText(a.situationName, sizeof a.situationName, b.situationName, sizeof b.situationName) &&
      SameText(a.target.tableName, sizeof a.target.tableName, b.target.tableName,
               sizeof b.target.tableName) &&
      SameText(a.ruleName, sizeof a.ruleName, b.ruleName, sizeof b.ruleName) &&
      SameText(a.ruleRoot, sizeof a.ruleRoot, b.ruleRoot, sizeof b.ruleRoot) &&
      ((a.reflex == 1 && b.reflex == 1) || (a.reflex == 0 && b.reflex == 0));
  return same ? 1 : 0;
}

SituationRecord* PersistSituation::findSituation(const SituationRecord& record) {
  Hold hold(this);
  for (SituationRecord& cached : cache_)
    if (cmpMajorSitRecKeys(cached, record)) return &cached;
  return nullptr;
}

namespace {

bool MatchesEntry(const SituationRecord& r, const StoredRequest* e) {
  using persist::SameText;
  return SameText(r.situationName, sizeof r.situationName, e->situationName,
                  sizeof e->situationName) &&
         SameText(r.target.tableName, sizeof r.target.tableName, e->tableName,
                  sizeof e->tableName) &&
         SameText(r.ruleName, sizeof r.ruleName, e->ruleName, sizeof e->ruleName) &&
         SameText(r.ruleRoot, sizeof r.ruleRoot, e->ruleRoot, sizeof e->ruleRoot) &&
         ((r.reflex == 1 && e->sampleType == 1) || (r.reflex == 0 && e->sampleType == 0)) &&
         SameText(r.lstDate, sizeof r.lstDate, e->lastDate, sizeof e->lastDate) &&
         r.snLastUpd == e->lastUpdate;
}

}  // namespace

SituationRecord* PersistSituation::findSituation_request(const StoredRequest* entry) {
  Hold hold(this);
  for (SituationRecord& cached : cache_)
    if (MatchesEntry(cached, entry)) return &cached;
  return nullptr;
}

SituationRecord* PersistSituation::findInactiveSituation(const StoredRequest* entry) {
  RAS1_DECLARE("QGN");
  Hold hold(this);
  for (SituationRecord& cached : cache_) {
    if (!MatchesEntry(cached, entry)) continue;
    if (cached.Active()) {
      RAS1_TRACE(RAS1_DETAIL, "Found match but it's currently active!");
      continue;
    }
    return &cached;
  }
  return nullptr;
}

SituationRecord* PersistSituation::findSituation_ctx(const ContextInfo* context) {
  Hold hold(this);
  for (SituationRecord& cached : cache_)
    if (cached.context.proxyRequestId == context->proxyRequestId &&
        cached.context.agentRequestId == context->agentRequestId)
      return &cached;
  return nullptr;
}

SituationRecord* PersistSituation::findBySerial(uint64_t serial) {
  for (SituationRecord& cached : cache_)
    if (cached.serial == serial) return &cached;
  return nullptr;
}

int PersistSituation::forEachRecord(void* cookie,
                                    int (*function)(void* cookie, SituationRecord* record)) {
  Hold hold(this);
  int result = 0;
  for (auto it = cache_.begin(); it != cache_.end();) {
    auto next = std::next(it);  // the callback may drop the record it is given
    result = function(cookie, &*it);
    if (result != 0) break;
    it = next;
  }
  return result;
}

// ---- trace ----

int printSitRec(void*, SituationRecord* r) {
  RAS1_DECLARE("QGN");
  RAS1_Printf(&RAS1__EPB_, __LINE__,
              "SIT: %s, TABLE: %.12s.%.12s, flags 0x%x, <%u,%u>, LSTDATE: %s, RULEROOT: %s, "
              "RULENAME: %s, reflex %u, SNLUPD %u, length %u",
              r->itemName, r->target.applName, r->target.tableName, r->flags,
              r->context.proxyRequestId, r->context.agentRequestId, r->lstDate, r->ruleRoot,
              r->ruleName, r->reflex, r->snLastUpd, r->Length());
  return 0;
}

void PersistSituation::dumpSituationRecords() { forEachRecord(nullptr, printSitRec); }

void PersistSituation::printStoredRequest(const StoredRequest* e) {
  RAS1_DECLARE("QGN");
  RAS1_Printf(&RAS1__EPB_, __LINE__,
              "\tST: %d, TYPE: %d, <%u, %u> APPL: %.11s, TABLE: %.11s, SIT: %.33s, LSTDATE: %.16s, "
              "RULEROOT: %.33s, RULENAME: %.33s",
              e->state, e->sampleType, e->proxyRequestId, e->agentRequestId, e->applName,
              e->tableName, e->situationName, e->lastDate, e->ruleRoot, e->ruleName);
}
