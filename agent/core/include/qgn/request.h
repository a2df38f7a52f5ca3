// The agent's request: one situation, report, event or take-action request that the
// monitoring server started on one attribute table, with its row buffer, its thresholds
// and its dispatch object. Each table derives its own request class.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "qfn/res1.h"
#include "qgn/rpx.h"
#include "qlbsieve/flt1.h"

class Novem_Predicate;
class DispatchHandler;
class TableManager;
class VexoAutomationCapsule;

enum _IntfSampleType : int32_t {
  IntfUndefined = 0,  // a deferred request
  IntfException = 1,
  IntfInterval = 2,
  IntfDemand = 3,
  IntfEvent = 4,
};

enum _IntfOper : int32_t { IntfEQ = 1, IntfNE = 2, IntfGE = 3, IntfLE = 4, IntfLT = 5, IntfGT = 6 };

// Column data types; "long" columns are 32-bit.
using IntfDtype = int16_t;
inline constexpr IntfDtype IntfStruct = 0, IntfInt = 1, IntfUint = 2, IntfLong = 3, IntfUlong = 4,
                           IntfShort = 5, IntfUshort = 6, IntfFloat = 7, IntfDouble = 8,
                           IntfChar = 9, IntfString = 10, IntfByte = 11, IntfUtf8 = 12,
                           IntfUser = 13;

struct RequestDetail {
  _IntfSampleType sampleType;
  uint32_t interval;  // milliseconds as received
  char situationName[36];
  char* instructions;          // a view; the request holds the text (see StartDetail)
  Novem_Predicate* predicate;  // a view; the request holds the predicate
  char destinationNode[128];
};

// An owned predicate; the deleter sits beside the predicate classes, which this header
// cannot include.
struct PredicateDeleter {
  void operator()(Novem_Predicate* predicate) const;
};
using OwnedPredicate = std::unique_ptr<Novem_Predicate, PredicateDeleter>;

// A start on its way from the stub to the request it makes. The record's two pointers
// stay null here; what the request will own travels beside it in owning types, so that
// a start refused or dropped anywhere on the way frees them by itself.
struct StartDetail {
  RequestDetail detail{};
  std::unique_ptr<char[]> instructions;
  OwnedPredicate predicate;
};

struct ColumnInfo {
  const char* name;
  int16_t offset;
  int16_t length;
  IntfDtype type;
  bool secret = false;  // may carry passwords: traces never show its values
};

// Request state bits.
inline constexpr uint32_t VEXO_STATE_MAY_AUTONOMOUS = 0x001;
inline constexpr uint32_t VEXO_STATE_AUTONOMOUS = 0x002;
inline constexpr uint32_t VEXO_STATE_STOPPED = 0x004;
inline constexpr uint32_t VEXO_STATE_REDRIVE = 0x008;
inline constexpr uint32_t VEXO_STATE_ALLNODES = 0x010;
inline constexpr uint32_t VEXO_STATE_CONVERT_COMMAND = 0x100;
inline constexpr uint32_t VEXO_STATE_HIST_ALLNODES = 0x200;

class vexo {
 public:
  vexo(StartDetail start, ContextInfo* context, TableManager* manager);
  vexo(const vexo&) = delete;
  vexo& operator=(const vexo&) = delete;

  // ---- table interface ----
  virtual void PrintSelf() = 0;
  virtual int TakeSample() = 0;
  virtual int NumColumns() = 0;
  virtual int GetColumnInfo(ColumnInfo* info, int index) = 0;
  virtual int ExecuteCommand(char* user, int priority, char* command);

 protected:
  virtual ~vexo();

 public:
  virtual int InsertRow(char* row);
  // The free row at the end of the sample buffer, for a table that builds its row there
  // instead of copying it in; nullptr when the buffer is full (InsertRow then grows it).
  char* FreeRow() {
    if (sample_.rowSize == 0 || sample_.rowCount >= allocated_) return nullptr;
    return buffer_ + static_cast<size_t>(sample_.rowCount) * sample_.rowSize;
  }
  // Takes the row built at FreeRow() into the sample; 1 when there was no free row.
  int CommitRow() {
    if (FreeRow() == nullptr) return 1;
    ++sample_.rowCount;
    return 0;
  }
  virtual int CheckForException(char* row);
  // True when vexo::CheckForException passes every row whatever it holds: the request
  // has no predicate and no distribution list applies to it. Both are fixed when the
  // request is made, and the sample type changes only between samples.
  bool PassesEveryRow() const;
  virtual int ColumnIsException(char* row, const char* column, _IntfOper op, const char* value) = 0;
  virtual void CommandCompleted(VexoAutomationCapsule* capsule);

  // ---- handle and lists ----
  RES1_Handle Handle() const { return handle_; }
  uint32_t ProxyRequest() const { return context_.proxyRequestId; }
  static vexo* UseHandle(unsigned long handle);
  void Drop();
  // Takes the request off its table and ends its registration; VEXO_ST_NO_REQUEST when it
  // was stopped already and only a hold (a send still out) keeps it.
  int Stop();
  int Stopped(unsigned long status);

  // ---- accessors ----
  const char* SituationName() const { return detail_.situationName; }
  char* DestinationNode() { return detail_.destinationNode; }
  int Interval() const { return static_cast<int>(detail_.interval); }
  int _get_interval() const { return static_cast<int>(detail_.interval) * 1000; }
  void _set_interval(int seconds) { detail_.interval = static_cast<uint32_t>(seconds); }
  char* _get_instructions() const { return instructions_.get(); }
  _IntfSampleType _get_sampletype() const { return detail_.sampleType; }
  _IntfSampleType SavedSampleType() const { return savedType_; }
  long ExpireTime() const { return expire_; }
  void SetExpireTime(unsigned long when) { expire_ = static_cast<int32_t>(when); }
  // Whether the rows of the request's last sample are still on a sender thread, which then
  // owns its expiry; no pass samples it meanwhile.
  bool SendInFlight() const { return sending_.load(std::memory_order_acquire); }
  void SendInFlight(bool out) { sending_.store(out, std::memory_order_release); }
  TableManager* Manager() const { return manager_; }
  const char* TableName() const;
  const char* ApplicationName() const;
  int IsTableName(const char* name) const;
  int IsApplicationName(const char* name) const;
  uint32_t DataSize() const { return sample_.rowSize; }
  uint32_t NumDataItems() const { return sample_.rowCount; }
  char* Data(int n) { return buffer_ + static_cast<size_t>(sample_.rowSize) * n; }
  void ClearCount() { sample_.rowCount = 0; }
  // Drops the rows collected after the first rows ones.
  void KeepRows(uint32_t rows) {
    if (rows < sample_.rowCount) sample_.rowCount = rows;
  }
  uint32_t NumRowsAllocated() const { return allocated_; }
  uint32_t AllocationDefault() const { return allocDefault_; }
  void SetAllocationDefault(unsigned long rows) { allocDefault_ = static_cast<uint32_t>(rows); }
  void SetRowSize(unsigned long size) { sample_.rowSize = static_cast<uint32_t>(size); }
  void Clear();
  // The state bits are set and cleared by the timer, sender and call threads alike: one
  // atomic update each, so that no thread's bit is lost to another's.
  uint32_t State() const { return state_.load(); }
  void SetState(uint32_t bits) { state_.fetch_or(bits); }
  void ClearState(uint32_t bits) { state_.fetch_and(~bits); }
  int QueryState(uint32_t bits) const { return (state_.load() & bits) == bits ? 1 : 0; }
  DispatchHandler* Dispatcher() const { return dispatch_; }
  // A joined situation hands its parts' requests between its dispatch objects; the
  // request owns whichever it is given.
  void SetDispatcher(DispatchHandler* dispatch) { dispatch_ = dispatch; }
  Novem_Predicate* Predicate() const { return predicate_.get(); }

  // ---- sample type ----
  void _set_sampletype(_IntfSampleType type);
  void Defer() { _set_sampletype(IntfUndefined); }
  void DeferSample() { Defer(); }
  int Deferred() const { return detail_.sampleType == IntfUndefined ? 1 : 0; }
  int DeferredSample() const { return Deferred(); }
  void Redrive();
  void RedriveSample() { Redrive(); }
  void MakeAutonomous();

  // ---- instruction queries ----
  int IsHistoryRequest() const;
  int IsAutomationRequest() const;
  int NeedRequestAuthCheck() const;
  static int ExtractOption(const char* text, char* buffer, int size, const char** end);

  // ---- predicate ----
  int GetFilterInfo(FLT1_FILTERINFO** info);
  void ResetFilterIndex();
  int GetFirstOperator(char* column);
  const void* GetFirstThreshold(char* column);
  void DumpThresholds();
  // Hands the predicate to the threshold-override hook again and keeps what it returns.
  int GetUserThresholds();

  // ---- other ----
  int Validate();
  int GetColumnInfoByName(ColumnInfo* info, const char* name);
  char* GetSubnode();
  void ResetGetSubnode();
  int OnSubnodeList(const char* name);
  void DetermineOriginnode(const char* row, char* out, short maxlen);
  int DoImmediateWarehouseExport();
  void RescheduleJoinedRequest();
  void CreateSecurityHandler(char* user, char* password, int* option);
  int AuthorizeCommand(char* command, char* user, char* other, int* result, char* message,
                       int messageSize);

  // ---- sampling ----
  int DriveDataCollection();
  // Sends the collected rows; a table may act once its pass's rows have gone.
  virtual int Dispatch();
  int Sample();

  // ---- take action ----
  int ExecuteCommand(char* user, int priority, char* command, int row);
  void FinishedAutomationCommand(VexoAutomationCapsule* capsule);
  char* ConvertCommandToLocal(const char* command);
  int SubstituteColumns(const char* source, char* target, unsigned int size, char* row);
  static int writeTextValue(char* target, const char* value, short length, short type, int room);

  // ---- typed comparisons (1 when the condition holds) ----
  static int IsException(_IntfOper op, const char* value, const char* threshold);
  static int IsException(_IntfOper op, const char* value, const char* threshold, int length);
  static int IsException(_IntfOper op, int32_t value, int32_t threshold);
  static int IsException(_IntfOper op, uint32_t value, uint32_t threshold);
  static int IsException(_IntfOper op, int16_t value, int16_t threshold);
  static int IsException(_IntfOper op, uint16_t value, uint16_t threshold);
  static int IsException(_IntfOper op, float value, float threshold);
  static int IsException(_IntfOper op, double value, double threshold);
  static int IsException(_IntfOper op, int32_t value, const char* threshold);
  static int IsException(_IntfOper op, uint32_t value, const char* threshold);
  static int IsException(_IntfOper op, int16_t value, const char* threshold);
  static int IsException(_IntfOper op, uint16_t value, const char* threshold);
  static int IsException(_IntfOper op, float value, const char* threshold);
  static int IsException(_IntfOper op, double value, const char* threshold);
  static int GetUnpadStringLength(const char* text);
  static char* StringCopyUnpad(char* target, char* source, int length);
  int findDataLength(const ColumnInfo* column, const char* row);

 protected:
  [[noreturn]] void Throw(unsigned long status, const char* file, int line);
  int CreateCommandThread(VexoAutomationCapsule* capsule);
  void CommandAuthFailed(VexoAutomationCapsule* capsule);

 private:
  friend class TableManager;
  static void DestroyObject(void* object);
  static void InitializeClass(void*);
  void Destroy();
  int CheckDistributionList(char* row);
  // Makes the row block hold at least bytes; false when it cannot grow (it is unchanged).
  bool ReserveRowBytes(uint64_t bytes);

  TableManager* manager_;
  RequestDetail detail_;
  ContextInfo context_;
  _IntfSampleType savedType_;
  uint32_t allocated_ = 0;
  uint32_t allocDefault_ = 0;
  DataSample sample_{};
  char* buffer_ = nullptr;
  uint64_t reservedBytes_ = 0;  // the size of the block buffer_ points to
  // A joined situation's sender moves a part's expiry while the timer thread samples it.
  std::atomic<int32_t> expire_{0};
  std::atomic<uint32_t> state_{0};
  DispatchHandler* dispatch_ = nullptr;
  std::unique_ptr<char[]> instructions_;
  OwnedPredicate predicate_;
  RES1_Handle handle_ = 0;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> sending_{false};
};

// The carrier of one take-action command. It keeps its own copies of the command and the
// user: the command's thread outlives the caller's texts.
class VexoAutomationCapsule {
 public:
  VexoAutomationCapsule(vexo* request, const char* user, int priority, const char* command);
  static void* operator new(size_t size);
  static void operator delete(void* block);

  char* Command() { return command_; }
  char* User() { return user_ ? user_->data() : nullptr; }
  int Priority() const { return priority_; }
  vexo* Request() const { return request_; }
  int IsUTF8command() const { return utf8_; }
  int32_t DataRowNum() const { return rowOrResult_; }
  void SetResults(long result) { rowOrResult_ = static_cast<int32_t>(result); }
  int32_t Results() const { return rowOrResult_; }
  int MsgType() const { return msgType_; }
  void SetMsgType(int type) { msgType_ = type; }
  void SetCommandConversion() { utf8_ = 1; }
  void CheckAndResetCommandConversion();
  void SetMessage(char* text);
  int AuthorizeCommand(char* command, char* user, char* other, int* result);

 private:
  vexo* request_;
  std::optional<std::string> user_;
  int32_t priority_;
  char command_[1024];
  int32_t rowOrResult_ = 0;
  int32_t msgType_ = 0;
  int32_t utf8_ = 0;
};

// The agent's hook for take-action commands that begin with a prefix ("message:...").
using Novem_CommandCallback = long (*)(VexoAutomationCapsule* capsule);
