// Dispatch objects: what a request does with each sample after it is collected (send the
// rows, write history, run commands, join other requests).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "qgn/request.h"

class RemoteManager;
class HistoricalBinary;
class RequestSecurity;

class DispatchHandler {
 public:
  explicit DispatchHandler(vexo* request);
  virtual ~DispatchHandler();
  DispatchHandler(const DispatchHandler&) = delete;
  DispatchHandler& operator=(const DispatchHandler&) = delete;

  virtual int Dispatch(vexo* request);
  virtual int ExportNow() { return 0; }
  virtual void Reschedule() {}
  // Whether the dispatch collects and sends other requests' rows too (a joined
  // situation's parts): those requests' own passes run on the timer thread, so such a
  // dispatch stays on it rather than going to a sender.
  virtual bool SendsOtherRequests() const { return false; }

  int sendDataToProxy(vexo* request);
  void SetSubnodeListToGlobal();
  char* NextSubnode();
  void ResetSubnode() { cursor_ = subnodes_; }
  int OnSubnodeList(const char* name);
  void CreateSecurityHandler(vexo* request, const char* user, const char* password,
                             const int* keyType);
  int AuthorizeCommand(char* command, char* user, char* other, int* result, char* message,
                       int messageSize);
  int CheckRequestSecurity(vexo* request);
  RemoteManager* SendtoManager() const { return sendto_; }
  const char* AtomizeTable() const { return atomTable_; }
  const char* AtomizeColumn() const { return atomColumn_; }
  uint32_t DispatchCount() const { return count_; }

 protected:
  uint32_t count_ = 0;
  int16_t hadRows_ = 0;

 private:
  char atomTable_[13] = {};
  char atomColumn_[13] = {};
  std::string globalNodes_;  // own copy of the global node list, for ALLNODES(
  const char* subnodes_ = nullptr;
  const char* cursor_ = nullptr;
  char current_[36] = {};
  RemoteManager* sendto_ = nullptr;
  std::unique_ptr<RequestSecurity> security_;
};

// Chooses and creates the dispatch object of a request from its instructions.
DispatchHandler* CreateDispatchObject(vexo* request);
DispatchHandler* CreateDispatchAction(vexo* request);

class AutomationDispatch : public DispatchHandler {
 public:
  AutomationDispatch(const char* options, vexo* request);
  int Dispatch(vexo* request) override;
  virtual int RunCommands(vexo* request, int rows);

  const char* Command() const { return command_; }
  const char* PostCommand() const { return post_; }
  const char* User() const { return user_; }
  int Priority() const { return priority_; }
  int FirstRowOnly() const { return firstRowOnly_; }
  int StateChangeOnly() const { return stateChangeOnly_; }

 private:
  int16_t fired_ = 0;
  char command_[512] = {};
  char post_[512] = {};
  char user_[32] = "nobody";
  int32_t priority_ = 0;
  int16_t firstRowOnly_ = 0;
  int16_t stateChangeOnly_ = 0;
};

// Reads CMD( or POST( with its optional exact length (CLEN( / PLEN().
void Novem_ReadAutoCommand(const char* options, const char* keyword, const char* lengthKeyword,
                           char* out, int size);

class HistoricalDispatch : public DispatchHandler {
 public:
  HistoricalDispatch(const char* options, vexo* request);
  ~HistoricalDispatch() override;
  int Dispatch(vexo* request) override;
  virtual int syncHistoryData(vexo* request);
  virtual int trimHistoryData(vexo* request);
  int writeData(vexo* request);

  const char* FileName() const { return fileName_; }
  int Retain() const { return retain_; }
  int TrimFreq() const { return trimFreq_; }
  HistoricalBinary* Writer() const { return writer_; }
  // The history file's name: from FILE( or the table's.
  const char* HistoryFileName() const { return fileName_[0] != '\0' ? fileName_ : table_; }
  bool IsSynchronized() const { return (flags_ & 0x80000000u) != 0; }

 protected:
  void SetSynchronized() { flags_ |= 0x80000000u; }

 private:
  char fileName_[20] = {};
  char table_[13] = {};
  HistoricalBinary* writer_ = nullptr;
  uint32_t flags_ = 0;  // bit 31: synchronised
  int32_t trimCount_ = 0;
  int32_t retain_ = 0;
  int32_t trimFreq_ = 0;
};
