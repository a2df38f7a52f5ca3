// The start-up configuration manager: the kept records, the file, the replay and the
// update checker.
#include "qgn/configuration.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>

#include "qfn/bss1.h"
#include "qfn/fixed_field.h"
#include "qfn/ras1.h"
#include "qfn/regular_file.h"
#include "qfn/settings.h"
#include "qgn/agent_main.h"
#include "qgn/agent_services.h"
#include "qgn/client_keys.h"
#include "qgn/file_replace.h"
#include "qgn/node.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"
#include "qgn/stored_commands.h"

namespace {

// Holds the manager's recursive lock for a scope.
class Guard {
 public:
  explicit Guard(Vexo_RecursiveLock& lock) : lock_(lock) { lock_.Lock(); }
  ~Guard() { lock_.Unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  Vexo_RecursiveLock& lock_;
};

inline constexpr qfn::TextSetting kManagerSetting{
    "VEXO_CONFIGMGR", nullptr,
    "N: no start-up configuration; unset: only without a monitoring server"};
inline constexpr qfn::TextSetting kFileSetting{"VEXO_CONFIGFILE", nullptr,
                                               "the start-up configuration file"};
inline constexpr qfn::TextSetting kRecordSetting{"VEXO_RECORD", nullptr,
                                                 "set and not N: every started request is kept"};
inline constexpr qfn::TextSetting kAllSubnodesSetting{"VEXO_TARGET_ALL_SUBNODES", "N",
                                                      "Y: kept requests run on all subnodes"};

// Files larger than this cannot come from the agent's own records.
constexpr size_t kMaxFileSize = 64u << 20;

bool Begins(const char* text, char first) {
  return text != nullptr && (text[0] == first || text[0] == first + ('a' - 'A'));
}

// The first name of the "SUBNODES(" list, up to a blank, comma or ")"; "" without one.
std::string SubnodeKey(const char* text) {
  const char* list = text != nullptr ? strstr(text, "SUBNODES(") : nullptr;
  if (list == nullptr) return "";
  list += strlen("SUBNODES(");
  while (*list == ' ' || *list == ',') ++list;
  size_t n = 0;
  while (list[n] != '\0' && list[n] != ' ' && list[n] != ',' && list[n] != ')') ++n;
  return std::string(list, n);
}

// The whole file, when it exists and is not larger than any file of ours.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  int fd = qfn::OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat info {};
  bool ok = fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) <= kMaxFileSize;
  if (ok) {
    bytes->resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes->size()) {
      ssize_t n = read(fd, bytes->data() + done, bytes->size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    bytes->resize(done);
  }
  close(fd);
  return ok;
}

}  // namespace

std::string DefaultConfigurationFile(const char* originNode) {
  std::string name = originNode != nullptr ? originNode : "";
  for (char& c : name)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  return name + ".str";
}

ConfigurationSettings ConfigurationSettings::FromEnvironment() {
  ConfigurationSettings settings;
  const char* manager = qfn::ReadSetting(kManagerSetting);
  settings.enabled = manager != nullptr ? !Begins(manager, 'N') : IsStandAloneMode() != 0;
  const char* record = qfn::ReadSetting(kRecordSetting);
  settings.recordMode = record != nullptr && !Begins(record, 'N');
  settings.allSubnodes = Begins(qfn::ReadSetting(kAllSubnodesSetting), 'Y');
  const char* file = qfn::ReadSetting(kFileSetting);
  settings.file = file != nullptr ? file : DefaultConfigurationFile(Novem_GetOriginnode());
  return settings;
}

Configuration::Configuration(const ConfigurationSettings& settings) {
  RAS1_DECLARE("QGN");
  if (settings.enabled) {
    flags_ |= kEnabled | kFileNamed;
    if (settings.recordMode) flags_ |= kRecordMode;
    if (settings.allSubnodes) flags_ |= kAllSubnodes;
    file_ = settings.file;
    if (!RecordMode() && access(file_.c_str(), R_OK) == 0) flags_ |= kFileExisted;
  }
  Novem_SetCapability(RecordMode() ? 0x20000000u : Enabled() ? 0x10000000u : 0u);
  RAS1_TRACE(RAS1_DETAIL, "offsetof(ConfigRecord,link) will return <%d>", 4);
  RAS1_TRACE(RAS1_DETAIL, "offsetof(ConfigRecord,instructions) will return <%d>", 306);
}

Configuration::~Configuration() {
  RAS1_DECLARE("QGN");
  int status = deleteCommands();
  if (status != 0) RAS1_TRACE(RAS1_ERROR, "Stop Commands Error - %d", status);
  stopAutoCheck();
}

Configuration* Configuration::getManager() {
  static Configuration* manager = [] {
    RAS1_DECLARE("QGN");
    auto* created = new (std::nothrow) Configuration(ConfigurationSettings::FromEnvironment());
    if (created == nullptr) RAS1_TRACE(RAS1_ERROR, "Unable to create configuration manager.");
    return created;
  }();
  return manager;
}

uint32_t Configuration::RecordCount() {
  Guard guard(lock_);
  return static_cast<uint32_t>(records_.size());
}

bool Configuration::matches(const startup::Record& record, const char* name,
                            const char* text) const {
  if (strcmp(record.name, name) != 0) return false;
  if (SubnodeKey(text) != record.subnodeKey) return false;
  const char* reqno = text != nullptr ? strstr(text, "REQNO(") : nullptr;
  if (reqno == nullptr) return true;
  const char* own = strstr(record.Instructions(), "REQNO(");
  return own != nullptr && strncmp(own, reqno, 7) == 0;
}

int Configuration::storeCommand(RequestDetail* detail, TargetTable* target,
                                Novem_Predicate* predicate, ContextInfo* context) {
  RAS1_DECLARE("QGN");
  Guard guard(lock_);
  const char* text = detail->instructions != nullptr ? detail->instructions : "";
  const std::string table(qfn::FieldTextTrimmed(target->tableName, sizeof target->tableName));
  if (!Enabled() || (!RecordMode() && strstr(text, "CFG(") == nullptr) || table == "RNODESTS" ||
      table == "QGNCOMMAND" ||
      (detail->situationName[0] == '\0' && strstr(text, "HIST(") == nullptr))
    return 0;

  startup::Record r;
  const std::string name = detail->situationName[0] != '\0'
                               ? std::string(qfn::FieldText(detail->situationName))
                               : "@HIST@_" + table;
  // Client keys are kept enciphered (or not at all without a key); the automation commands
  // are kept enciphered too, and one showing a secret is not kept without a key. A start
  // that cannot be kept leaves the kept ones as they are.
  std::string stored;
  if (!Novem_EncipherStoredCommands(Novem_EncipherClientKeys(text), &stored)) {
    RAS1_TRACE(RAS1_ERROR, "The command of %s cannot be enciphered: not kept.", name.c_str());
    return 1;
  }
  qfn::CopyToField(r.name, name);
  deleteMatching(r.name, text);
  if (!RecordMode()) qfn::CopyToField(r.subnodeKey, SubnodeKey(text));
  r.target = *target;
  r.sampleType = static_cast<uint32_t>(detail->sampleType);
  r.interval = detail->interval;
  qfn::CopyToField(r.situationName, qfn::FieldText(detail->situationName));
  qfn::CopyToField(r.destination, qfn::FieldText(detail->destinationNode));
  r.context = {0, context->agentRequestId};
  r.storedTime = static_cast<uint32_t>(BSS1_GetTime(nullptr));
  if (strstr(text, "CFG(INACTIVE") == nullptr) r.flags |= startup::Record::kActive;

  if ((flags_ & kAllSubnodes) != 0) stored += "ALLNODES()";
  r.instructionLen = startup::InstructionLength(stored.size());
  if (r.instructionLen == 0) {
    RAS1_TRACE(RAS1_ERROR, "Instructions of %s too long to keep.", r.name);
    return 1;
  }
  r.data.assign(r.instructionLen, 0);
  memcpy(r.data.data(), stored.data(), stored.size());
  void* plan = nullptr;
  unsigned short planLength = 0, poolLength = 0;
  if (predicate != nullptr) predicate->GetFilterPlan(&plan, &planLength, &poolLength);
  if (plan == nullptr) planLength = poolLength = 0;
  r.filterPlanLen = planLength;
  r.literalPoolLen = poolLength;
  if (planLength != 0) {
    const auto* bytes = static_cast<const uint8_t*>(plan);
    r.data.insert(r.data.end(), bytes, bytes + planLength + poolLength);
  } else {
    // Entries go to the file field by field: the operator little-endian.
    const auto* entries = static_cast<const Novem_PredicateEntry*>(plan);
    for (unsigned short i = 0; i < poolLength; ++i) {
      r.data.push_back(static_cast<uint8_t>(entries[i].oper));
      r.data.push_back(static_cast<uint8_t>(entries[i].oper >> 8));
      r.data.insert(r.data.end(), entries[i].column, entries[i].column + 12);
      r.data.insert(r.data.end(), entries[i].value, entries[i].value + 64);
    }
  }
  if (predicate != nullptr) predicate->DeleteFilterPlan();
  records_.push_back(std::move(r));
  return writeConfiguration();
}

int Configuration::stopRecord(startup::Record* record) {
  if (!record->Active()) return 0;
  if (RemoteManager::GetManager() == nullptr) return 4;
  if (RemoteManager::Stop(&record->context) != 0) return 4;
  record->flags &= ~startup::Record::kActive;
  return 0;
}

int Configuration::invokeCommand(startup::Record* record) {
  RAS1_DECLARE("QGN");
  // Kept commands and client keys are deciphered for the start; a file written before
  // commands were enciphered still starts them as they are.
  std::string text;
  const std::string kept(record->Instructions(),
                         strnlen(record->Instructions(), record->instructionLen));
  if (!Novem_DecipherStoredCommands(kept, &text)) {
    RAS1_TRACE(RAS1_ERROR, "The command of %s cannot be deciphered: not started.", record->name);
    return 4;
  }
  text = Novem_DecipherClientKeys(text.c_str());
  if (record->Table() == "QGNCOMMAND") return Novem_AgentServices()->ExecuteCommand(text.c_str());

  StartDetail start;
  RequestDetail& detail = start.detail;
  detail.sampleType = static_cast<_IntfSampleType>(record->sampleType);
  detail.interval = record->interval;
  qfn::CopyToField(detail.situationName, qfn::FieldText(record->situationName));
  qfn::CopyToField(detail.destinationNode, qfn::FieldText(record->destination));
  if (!text.empty()) {
    start.instructions.reset(new (std::nothrow) char[text.size() + 1]);
    if (start.instructions != nullptr)
      memcpy(start.instructions.get(), text.c_str(), text.size() + 1);
  }
  const uint8_t* thresholds = record->Thresholds();
  if (record->filterPlanLen != 0) {
    start.predicate.reset(new (std::nothrow) Novem_PredicateFilter(
        record->filterPlanLen, record->literalPoolLen, thresholds));
  } else if (record->literalPoolLen != 0) {
    // The array predicate takes its entries with the operator in this host's order.
    std::vector<uint8_t> entries(thresholds,
                                 thresholds + startup::Record::kEntrySize * record->literalPoolLen);
    for (size_t i = 0; i < record->literalPoolLen; ++i) {
      uint8_t* e = entries.data() + i * startup::Record::kEntrySize;
      uint16_t oper = static_cast<uint16_t>(e[0] | (e[1] << 8));
      memcpy(e, &oper, sizeof oper);
    }
    start.predicate.reset(new (std::nothrow)
                              Novem_PredicateArray(record->literalPoolLen, entries.data()));
  }
  RemoteManager* remote = RemoteManager::GetManager();
  if (remote == nullptr) return 4;
  RAS1_TRACE(RAS1_STATE, " ============== Starting %s from Configuration File", record->name);
  ContextInfo context = record->context;
  context.proxyRequestId = 0;
  int status = remote->Start(&record->target, std::move(start), &context);
  if (status == 0) {
    record->flags |= startup::Record::kActive;
    record->context = context;
  }
  remote->Drop();
  return status;
}

int Configuration::deleteMatching(const char* name, const char* text) {
  bool changed = false;
  for (auto it = records_.begin(); it != records_.end();) {
    if (!matches(*it, name, text)) {
      ++it;
      continue;
    }
    stopRecord(&*it);
    it = records_.erase(it);
    changed = true;
  }
  return changed ? 0 : 2;
}

int Configuration::deleteCommand(const char* name, const char* text) {
  Guard guard(lock_);
  if (!Enabled()) return 2;
  return deleteMatching(name, text) == 0 ? writeConfiguration() : 2;
}

int Configuration::stopCommand(const char* name, const char* text) {
  Guard guard(lock_);
  if (!Enabled()) return 2;
  bool changed = false;
  for (startup::Record& record : records_) {
    if (!matches(record, name, text) || !record.Active()) continue;
    if (stopRecord(&record) == 0) changed = true;
  }
  return changed ? writeConfiguration() : 2;
}

int Configuration::startCommand(const char* name, const char* text) {
  Guard guard(lock_);
  if (!Enabled()) return 2;
  bool changed = false;
  for (startup::Record& record : records_) {
    if (!matches(record, name, text) || record.Active()) continue;
    if (invokeCommand(&record) == 0) changed = true;
  }
  return changed ? writeConfiguration() : 2;
}

int Configuration::processCommands() {
  Guard guard(lock_);
  for (startup::Record& record : records_)
    if (record.Active()) invokeCommand(&record);
  return 0;
}

int Configuration::deleteCommands() {
  Guard guard(lock_);
  while (!records_.empty()) {
    int status = stopRecord(&records_.front());
    if (status != 0) return status;
    records_.pop_front();
  }
  return 0;
}

int Configuration::forEachRecord(void* context,
                                 int (*visit)(void* context, const startup::Record& record)) {
  Guard guard(lock_);
  for (const startup::Record& record : records_) {
    int result = visit(context, record);
    if (result != 0) return result;
  }
  return 0;
}

int Configuration::writeConfiguration() {
  RAS1_DECLARE("QGN");
  Guard guard(lock_);
  const int32_t now = BSS1_GetTime(nullptr);
  std::vector<uint8_t> bytes = startup::EncodeHeader(now, static_cast<uint32_t>(records_.size()));
  for (const startup::Record& record : records_) startup::EncodeRecord(record, &bytes);
  int error = Novem_ReplaceFile(file_, bytes);
  if (error != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to open file %s for recording, error=%d", file_.c_str(), error);
    return error;
  }
  lastWriteTime_ = now;
  return 0;
}

int Configuration::checkNewConfiguration() {
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file_, &bytes) || bytes.size() < startup::kHeaderSize) return 0;
  startup::Header header = startup::DecodeHeader(bytes.data());
  if (header.format > startup::kFormat) return 0;
  return header.writeTime != lastWriteTime_ ? 1 : 5;
}

int Configuration::loadConfiguration() {
  RAS1_DECLARE("QGN");
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(file_, &bytes)) return 0;
  if (bytes.size() < startup::kHeaderSize) return 3;
  startup::Header header = startup::DecodeHeader(bytes.data());
  if (header.format > startup::kFormat) return 3;
  if (header.writeTime == lastWriteTime_) return 0;
  lastWriteTime_ = header.writeTime;
  std::vector<startup::Record> loaded;
  int status = startup::DecodeRecords(bytes.data() + startup::kHeaderSize,
                                      bytes.size() - startup::kHeaderSize, &loaded);
  if (status != 0)
    RAS1_TRACE(RAS1_ERROR, "Bad record in %s after %u good ones; the rest is ignored.",
               file_.c_str(), static_cast<unsigned>(loaded.size()));
  for (startup::Record& record : loaded) records_.push_back(std::move(record));
  return status;
}

int Configuration::checkForUpdates() {
  Guard guard(lock_);
  if (!Enabled() || RecordMode()) return 0;
  int status = checkNewConfiguration();
  if (status != 1) return status;
  status = deleteCommands();
  if (status == 0) status = loadConfiguration();
  if (status == 0) status = processCommands();
  return status;
}

void Configuration::timeout(JQRA_Timerspec_* spec) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Autochecking for new startup file");
  static_cast<Configuration*>(spec->argument)->checkForUpdates();
}

int Configuration::autoCheckForUpdates(int seconds) {
  RAS1_DECLARE("QGN");
  Guard guard(lock_);
  if (!Enabled() || RecordMode() || (flags_ & kChecking) != 0) return 0;
  RAS1_TRACE(RAS1_DETAIL, "Enabling timer.");
  while (JQRA_enable_timer() > 0) {
  }
  checker_.interval = {seconds, 0};
  RAS1_TRACE(RAS1_DETAIL, "Auto checker using interval of %d seconds.", seconds);
  checker_.name = "Configuration Update Checker";
  checker_.callback = &Configuration::timeout;
  checker_.argument = this;
  RAS1_TRACE(RAS1_DETAIL, "Adding timer for auto update checker.");
  JQRA_add_timer(&checker_, &checker_.interval);
  flags_ |= kChecking;
  return 0;
}

int Configuration::autoCheck(int seconds) {
  Configuration* manager = getManager();
  return manager != nullptr ? manager->autoCheckForUpdates(seconds) : 6;
}

void Configuration::stopAutoCheck() {
  Guard guard(lock_);
  if ((flags_ & kChecking) == 0) return;
  JQRA_cancel_timer(&checker_);
  flags_ &= ~kChecking;
}
