// The request object: construction, handle, sample type, instruction queries, predicate
// access and validation.
#include "qgn/request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core_internal.h"
#include "core_settings.h"
#include "qfn/bss1.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/dispatch.h"
#include "qgn/node.h"
#include "qgn/oplog.h"
#include "qgn/predicate.h"
#include "qgn/remote_manager.h"
#include "qgn/status.h"
#include "qgn/table_manager.h"

namespace {
RES1_Class g_class = 0;
int32_t g_initOnce = 0;
int16_t g_noAutonomy = 0;

bool Contains(const char* text, const char* keyword) {
  return text != nullptr && strstr(text, keyword) != nullptr;
}
}  // namespace

void vexo::DestroyObject(void* object) { delete static_cast<vexo*>(object); }

void vexo::InitializeClass(void*) {
  RES1_Register(&g_class, &vexo::DestroyObject, "VEXO", 4);
  g_noAutonomy = qfn::ReadSetting(qgn_core_settings::kNoAutonomy) != nullptr ? 1 : 0;
}

namespace {

// Tells the predicate which request's columns it tests (their types, and which are secret).
void BindPredicate(Novem_Predicate* predicate, vexo* request) {
  if (auto* array = dynamic_cast<Novem_PredicateArray*>(predicate))
    array->BindRequest(request);
  else if (auto* filter = dynamic_cast<Novem_PredicateFilter*>(predicate))
    filter->BindRequest(request);
}

}  // namespace

void PredicateDeleter::operator()(Novem_Predicate* predicate) const { delete predicate; }

vexo::vexo(StartDetail start, ContextInfo* context, TableManager* manager)
    : manager_(manager),
      detail_(start.detail),
      savedType_(start.detail.sampleType),
      instructions_(std::move(start.instructions)),
      predicate_(std::move(start.predicate)) {
  RAS1_DECLARE("QGN");
  BSS1_InitializeOnce(&g_initOnce, &vexo::InitializeClass, nullptr, __FILE__, __LINE__);
  RES1_Create(&handle_, g_class, manager != nullptr ? manager->OwningHandle() : 0, this);

  detail_.situationName[sizeof(detail_.situationName) - 1] = '\0';
  detail_.destinationNode[sizeof(detail_.destinationNode) - 1] = '\0';
  // The record's pointers only show what the request holds.
  detail_.instructions = instructions_.get();
  detail_.predicate = nullptr;
  // Whole seconds; anything shorter than a second is sampled once a second.
  detail_.interval = start.detail.interval / 1000;
  if (detail_.interval == 0) detail_.interval = 1;
  context_.proxyRequestId = context->proxyRequestId;
  context_.agentRequestId = handle_;
  context->agentRequestId = handle_;

  expire_ = BSS1_GetTime(nullptr);
  sample_.proxyRequestId = context_.proxyRequestId;

  // A joined part may already have been handed another part's dispatch object while
  // its own was made; then that one is this request's.
  DispatchHandler* created = CreateDispatchObject(this);
  if (dispatch_ == nullptr) dispatch_ = created;

  // The threshold override takes the predicate and hands back the one the request keeps.
  RemoteManager* remote = RemoteManager::GetManager();
  predicate_.reset(remote->GetUserThresholds(this, predicate_.release()));

  if (IsHistoryRequest() != 0 && predicate_ != nullptr) {
    FLT1_FILTERINFO* info = nullptr;
    for (int guard = 0; guard < 4096 && predicate_->GetFilterInfo(&info) == 0; ++guard) {
      if (info == nullptr) break;
      if (info->version != 300) {
        RAS1_TRACE(RAS1_DETAIL,
                   "No distribution info for historical situation %s. Filter info version is %d.",
                   detail_.situationName, info->version);
        continue;
      }
      const char* value = static_cast<const char*>(info->value);
      const char* attr = static_cast<const char*>(info->extData);
      if (info->columnName != nullptr && strcmp(info->columnName, "PARMA") == 0 &&
          value != nullptr && info->valueLen >= 4 && memcmp(value, "*ALL", 4) == 0 &&
          info->extLen == 8 && attr != nullptr && memcmp(attr, "NODELIST", 8) == 0) {
        SetState(VEXO_STATE_HIST_ALLNODES);
        predicate_->ResetFilterIndex();
        break;
      }
    }
  }

  if (detail_.situationName[0] != '\0') {
    char text[128];
    memset(text, ' ', sizeof(text));
    snprintf(text, sizeof(text), "Starting %s <%u,%u> for %s.%s.", detail_.situationName,
             context_.proxyRequestId, handle_, ApplicationName(), TableName());
    Vexo_insert_log("QGNNOVEM000", text, "Novem Constructor");
  }
  QgnConsole_RequestCreated(this, context);
}

vexo::~vexo() {
  if (detail_.situationName[0] != '\0') {
    char text[128];
    snprintf(text, sizeof(text), "Stopping %s <%u,%u>, on %s.%s.", detail_.situationName,
             context_.proxyRequestId, handle_, ApplicationName(), TableName());
    Vexo_insert_log("QGNNOVEM001", text, "Novem Destructor");
    if (!IsTableName("RNODESTS") && detail_.sampleType != IntfDemand) {
      Novem_AgentServices()->MarkPersistedSituationInactive(&context_);
    }
  }
  delete dispatch_;
  dispatch_ = nullptr;
  Clear();
}

vexo* vexo::UseHandle(unsigned long handle) {
  void* object = nullptr;
  if (g_class == 0) return nullptr;
  if (RES1_Use(static_cast<RES1_Handle>(handle), g_class, &object) != 0) return nullptr;
  return static_cast<vexo*>(object);
}

void vexo::Drop() { RES1_Drop(handle_); }
void vexo::Destroy() { RES1_Destroy(handle_); }

int vexo::Stop() {
  // A second stop (the server's again, or the sender's after a failed send) finds the
  // request off its table: it is gone for the caller, whatever hold still keeps it.
  if (stopped_.exchange(true)) return static_cast<int>(VEXO_ST_NO_REQUEST);
  int status = manager_ != nullptr ? manager_->RemoveRequest(this) : 0;
  if (status != 0) {
    stopped_ = false;
    return status;
  }
  RES1_Handle handle = handle_;
  RES1_Destroy(handle);
  RES1_Drop(handle);  // the creator's hold; may delete this
  return 0;
}

int vexo::Stopped(unsigned long status) {
  SetState(VEXO_STATE_STOPPED);
  if (dispatch_ != nullptr && dispatch_->SendtoManager() != nullptr) {
    int sent = dispatch_->SendtoManager()->Stopped(&context_, status);
    // A destination that cannot be reached hears nothing: the server connection the
    // request came in on gets the notice instead.
    if (static_cast<uint32_t>(sent) != VEXO_ST_SEND_QUIET1) return sent;
  }
  return manager_ != nullptr ? manager_->Stopped(&context_, status) : 0;
}

const char* vexo::TableName() const { return manager_ != nullptr ? manager_->TableName() : ""; }
const char* vexo::ApplicationName() const {
  return manager_ != nullptr ? manager_->ApplicationName() : "";
}
int vexo::IsTableName(const char* name) const { return strcmp(TableName(), name) == 0; }
int vexo::IsApplicationName(const char* name) const { return strcmp(ApplicationName(), name) == 0; }

void vexo::Clear() {
  sample_.rowCount = 0;
  allocated_ = 0;
  delete[] buffer_;
  buffer_ = nullptr;
  reservedBytes_ = 0;
  sample_.rows = nullptr;
}

void vexo::_set_sampletype(_IntfSampleType type) {
  if (type == detail_.sampleType) return;
  int removed = manager_ != nullptr ? manager_->RemoveRequest(this) : 1;
  detail_.sampleType = type;
  if (removed == 0) manager_->AddRequest(this);
}

void vexo::Redrive() {
  if (detail_.sampleType != IntfUndefined) return;
  int32_t now = BSS1_GetTime(nullptr);
  while (now > expire_ + static_cast<int32_t>(detail_.interval)) {
    if (detail_.interval == 0) {
      expire_ = now;
      break;
    }
    expire_ += static_cast<int32_t>(detail_.interval);
  }
  SetState(VEXO_STATE_REDRIVE);
  _set_sampletype(savedType_);
}

void vexo::MakeAutonomous() {
  BSS1_InitializeOnce(&g_initOnce, &vexo::InitializeClass, nullptr, __FILE__, __LINE__);
  if (!g_noAutonomy) SetState(VEXO_STATE_MAY_AUTONOMOUS);
}

int vexo::IsHistoryRequest() const {
  if (Contains(detail_.instructions, "HIST(")) return 1;
  if (Contains(detail_.instructions, "HISTMALVO(")) return 2;
  return 0;
}

int vexo::IsAutomationRequest() const { return Contains(detail_.instructions, "AUTO(") ? 1 : 0; }

int vexo::NeedRequestAuthCheck() const {
  // Every demand request off the take-action table goes to the request exit, when one
  // is configured; the security service tells.
  return detail_.sampleType == IntfDemand && !IsTableName("CLACTRMT") ? 1 : 0;
}

int vexo::ExtractOption(const char* text, char* buffer, int size, const char** end) {
  if (text == nullptr || buffer == nullptr || size < 1) return static_cast<int>(VEXO_ST_NO_CLOSE);
  int depth = 0;
  const char* p = text;
  for (; *p != '\0'; ++p) {
    if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      if (depth == 0) break;
      --depth;
    }
  }
  if (*p != ')') return static_cast<int>(VEXO_ST_NO_CLOSE);
  size_t length = static_cast<size_t>(p - text);
  if (length > static_cast<size_t>(size - 1)) return static_cast<int>(VEXO_ST_TOO_LONG);
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  if (end != nullptr) *end = p;
  return 0;
}

int vexo::GetFilterInfo(FLT1_FILTERINFO** info) {
  if (predicate_ == nullptr) return 63;
  BindPredicate(predicate_.get(), this);
  return predicate_->GetFilterInfo(info);
}

void vexo::ResetFilterIndex() {
  if (predicate_ != nullptr) predicate_->ResetFilterIndex();
}

int vexo::GetFirstOperator(char* column) {
  FLT1_FILTERINFO* info = nullptr;
  if (predicate_ == nullptr) return 0;
  BindPredicate(predicate_.get(), this);
  if (predicate_->GetFilterInfoForColumn(column, &info) != 0 || info == nullptr) return 0;
  return info->compareOperator;
}

const void* vexo::GetFirstThreshold(char* column) {
  FLT1_FILTERINFO* info = nullptr;
  if (predicate_ == nullptr) return nullptr;
  BindPredicate(predicate_.get(), this);
  if (predicate_->GetFilterInfoForColumn(column, &info) != 0 || info == nullptr) return nullptr;
  return info->value;
}

void vexo::DumpThresholds() {
  BindPredicate(predicate_.get(), this);
  if (predicate_ != nullptr) predicate_->PrintSelf();
}

int vexo::GetUserThresholds() {
  RAS1_DECLARE("QGN");
  Novem_Predicate* before = predicate_.get();
  predicate_.reset(RemoteManager::GetManager()->GetUserThresholds(this, predicate_.release()));
  if (predicate_.get() != before) {
    RAS1_TRACE(RAS1_DETAIL, "Found user configured threshold predicate object.");
  }
  return 0;
}

int vexo::Validate() {
  RAS1_DECLARE("QGN");
  if (Contains(detail_.instructions, "PREFILT(")) {
    int status = predicate_ != nullptr ? predicate_->PrefilterStatus() : 4;
    if (status == 4) {
      RAS1_TRACE(RAS1_ERROR, "Bad filter object for request requiring pre-filter.\n");
      RAS1_TRACE(RAS1_ERROR, "Abort the request.\n");
      return static_cast<int>(VEXO_ST_BAD_PREFILTER);
    }
    return status;
  }
  if (NeedRequestAuthCheck()) {
    int status = dispatch_ != nullptr ? dispatch_->CheckRequestSecurity(this) : 0;
    if (status != 0)
      RAS1_TRACE(RAS1_ERROR, "Request Authorization returned status %d, stopping request", status);
    return status;
  }
  return 0;
}

int vexo::GetColumnInfoByName(ColumnInfo* info, const char* name) {
  size_t length = strlen(name);
  for (int i = 0; i < NumColumns(); ++i) {
    ColumnInfo column{};
    if (GetColumnInfo(&column, i) != 0 || column.name == nullptr) continue;
    if (strlen(column.name) == length && BSS1_Match(column.name, name, length) == 0) {
      *info = column;
      return 0;
    }
  }
  return 4;
}

char* vexo::GetSubnode() {
  static char empty[1] = {'\0'};
  return dispatch_ != nullptr ? dispatch_->NextSubnode() : empty;
}

void vexo::ResetGetSubnode() {
  if (dispatch_ != nullptr) dispatch_->ResetSubnode();
}

int vexo::OnSubnodeList(const char* name) {
  return dispatch_ != nullptr ? dispatch_->OnSubnodeList(name) : 0;
}

void vexo::DetermineOriginnode(const char* row, char* out, short maxlen) {
  if (maxlen <= 0) return;
  size_t room = static_cast<size_t>(maxlen);
  if (row != nullptr && !IsTableName("CLACTRMT")) {
    ColumnInfo column{};
    if (GetColumnInfoByName(&column, "ORIGINNODE") == 0) {
      memcpy(out, row + column.offset, std::min(room, static_cast<size_t>(column.length)));
      return;
    }
  } else {
    const char* name = detail_.destinationNode;
    if (name[0] == '\0') {
      ResetGetSubnode();
      name = GetSubnode();
    }
    if (name != nullptr && name[0] != '\0') {
      memcpy(out, name, std::min(room, strlen(name)));
      return;
    }
  }
  const char* own = Novem_GetOriginnode();
  memcpy(out, own, std::min(room, strlen(own)));
}

int vexo::DoImmediateWarehouseExport() { return dispatch_ != nullptr ? dispatch_->ExportNow() : 0; }

void vexo::RescheduleJoinedRequest() {
  if (dispatch_ != nullptr) dispatch_->Reschedule();
}

void vexo::CreateSecurityHandler(char* user, char* password, int* option) {
  if (dispatch_ != nullptr) dispatch_->CreateSecurityHandler(this, user, password, option);
}

int vexo::AuthorizeCommand(char* command, char* user, char* other, int* result, char* message,
                           int messageSize) {
  if (dispatch_ == nullptr) return 0;
  return dispatch_->AuthorizeCommand(command, user, other, result, message, messageSize);
}

void vexo::Throw(unsigned long status, const char* file, int line) {
  RAS1_DECLARE("QGN");
  if (RAS1_Sync(&RAS1__EPB_) & RAS1_ERROR) {
    time_t now = time(nullptr);
    char when[32] = {};
    ctime_r(&now, when);
    RAS1_Printf(&RAS1__EPB_, __LINE__, "VEXO FFDC Report: %s\n", when);
    RAS1_Printf(&RAS1__EPB_, __LINE__,
                "The VEXO method in file %s at line %d detected the error condition: %d\n", file,
                line, static_cast<int>(status));
    PrintSelf();
  }
  PFM1__Raise(static_cast<uint32_t>(status));
}
