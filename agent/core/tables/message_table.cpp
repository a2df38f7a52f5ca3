// "QRM"."QGNMESG": messages raised inside the agent, stored and pushed to event requests.
#include <cstdio>
#include <cstring>

#include "qfn/ras1.h"
#include "qgn/builtin_table.h"
#include "qgn/builtin_tables.h"
#include "qgn/framework.h"
#include "qgn/message_store.h"
#include "qgn/node.h"
#include "qgn/remote_manager.h"

namespace {

constexpr uint32_t kRowSize = 388;
const BuiltinColumn kColumns[] = {{"originnode", "ORIGINNODE", 0, 32, IntfChar},
                                  {"sitname", "SITNAME", 32, 32, IntfChar},
                                  {"table", "TABLE", 64, 20, IntfChar},
                                  {"severity", "SEVERITY", 84, 16, IntfChar},
                                  {"category", "CATEGORY", 100, 16, IntfChar},
                                  {"timestamp", "TIMESTAMP", 116, 16, IntfChar},
                                  {"message", "MESSAGE", 132, 256, IntfChar}};
enum { ORIGINNODE, SITNAME, TABLE, SEVERITY, CATEGORY, TIMESTAMP, MESSAGE };

TableManager* g_manager = nullptr;
MessageList* g_history = nullptr;
Vexo_Lock* HistoryLock() {
  static Vexo_Lock* lock = new Vexo_Lock();
  return lock;
}

MessageList* History() {
  Vexo_LockMutex guard(HistoryLock());
  if (g_history == nullptr) g_history = new MessageList();
  return g_history;
}

void Stamp(char* row) {
  char stamp[17] = {};
  Novem_GenerateTimeStamp(stamp, 0);
  memcpy(row + kColumns[TIMESTAMP].offset, stamp, 16);
}

long MessageCommand(VexoAutomationCapsule* capsule) {
  vexo* request = capsule->Request();
  const char* row = request->NumDataItems() > static_cast<uint32_t>(capsule->DataRowNum())
                        ? request->Data(capsule->DataRowNum())
                        : nullptr;
  const char* colon = strchr(capsule->Command(), ':');
  if (colon != nullptr) RaiseEvent(request, colon + 1, row);
  request->FinishedAutomationCommand(capsule);
  return 0;
}

class qrm_qgnmesg_agent : public BuiltinRequest {
 public:
  qrm_qgnmesg_agent(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "qrm_qgnmesg_base", kColumns, 7,
                       kRowSize, 1) {
    if (_get_sampletype() == IntfEvent && CheckForPZLSitname(SituationName()))
      startsAsInterval = true;
  }

  // Offers the stored messages, oldest first.
  int TakeSample() override {
    MessageList* history = History();
    {
      LinkedListIter iter(history);
      while (auto* row = static_cast<char*>(iter.Next())) AddData(row, 1);
    }
    return 0;
  }

  // A console situation goes on as an event request once its history has been sent. Not
  // before: raised messages are pushed to event requests from the raiser's thread, and
  // they must not join or clear the rows this pass is still sending.
  int Dispatch() override {
    int status = BuiltinRequest::Dispatch();
    if (SavedSampleType() == IntfEvent && _get_sampletype() != IntfEvent)
      _set_sampletype(IntfEvent);
    return status;
  }

  // A message console situation: its first pass delivers the stored history.
  bool startsAsInterval = false;
};

class MessageManager : public BuiltinManager<qrm_qgnmesg_agent> {
 public:
  MessageManager() : BuiltinManager<qrm_qgnmesg_agent>("QRM", "QGNMESG") {}
  vexo* CreateRequest(StartDetail start, ContextInfo* context) override {
    auto* request = new (std::nothrow) qrm_qgnmesg_agent(std::move(start), context, this);
    // A message console situation starts as an interval request for its first pass.
    if (request != nullptr && request->startsAsInterval) request->_set_sampletype(IntfInterval);
    return request;
  }
};

int Store(char* row) {
  History()->StoreMessage(row);
  return BuiltinEventArrived(g_manager, row, 1);
}

}  // namespace

uint32_t Register_QGNMESG() {
  auto* manager = new (std::nothrow) MessageManager();
  if (manager == nullptr) return 0x21060002;
  uint32_t status = static_cast<uint32_t>(TableManager::RegisterWithManager(manager));
  if (status != 0) {
    delete manager;
    return status;
  }
  g_manager = manager;
  return 0;
}

void InitializeMessageTable() {
  History();
  Novem_RegisterCommandCallback("message", &MessageCommand);
}

int RaiseEvent(vexo* request, const char* text, const char* row) {
  RAS1_DECLARE("QGN");
  RAS1_TRACE(RAS1_DETAIL, "Raise Message: %s", text);
  char message[kRowSize];
  memset(message, ' ', sizeof(message));
  History()->ParseMessage(text, message);
  Stamp(message);
  bool origin = false;
  if (request != nullptr) {
    FillField(message, kColumns[SITNAME], request->SituationName(), ' ');
    char table[21] = {};
    snprintf(table, sizeof(table), "%s.%s", request->ApplicationName(), request->TableName());
    memset(message + kColumns[TABLE].offset, ' ', 20);
    size_t n = strlen(table);
    memcpy(message + kColumns[TABLE].offset, table, n);
    if (n < 20) message[kColumns[TABLE].offset + n] = '\0';
    if (request->IsTableName("CLACTRMT")) {
      const char* node = request->DestinationNode();
      if (node[0] == '\0') {
        request->ResetGetSubnode();
        node = request->GetSubnode();
      }
      if (node != nullptr && node[0] != '\0') {
        FillField(message, kColumns[ORIGINNODE], node, ' ');
        origin = true;
      }
    } else if (row != nullptr) {
      ColumnInfo column{};
      if (request->GetColumnInfoByName(&column, "ORIGINNODE") == 0) {
        memset(message + kColumns[ORIGINNODE].offset, ' ', 32);
        memcpy(message + kColumns[ORIGINNODE].offset, row + column.offset,
               static_cast<size_t>(column.length < 32 ? column.length : 32));
        origin = true;
      }
    }
  }
  if (!origin) {
    RAS1_TRACE(RAS1_DETAIL, "No originnode found, using default agent node <%s>", Novem_GetOriginnode());
    FillField(message, kColumns[ORIGINNODE], Novem_GetOriginnode(), ' ');
  }
  return Store(message);
}

int Novem_CreateMessage(const char* severity, const char* category, const char* text,
                        const char* originnode) {
  char message[kRowSize];
  memset(message, ' ', sizeof(message));
  Stamp(message);
  FillField(message, kColumns[MESSAGE], text, ' ');
  FillField(message, kColumns[SEVERITY], severity, ' ');
  FillField(message, kColumns[CATEGORY], category, ' ');
  FillField(message, kColumns[ORIGINNODE],
            originnode != nullptr ? originnode : Novem_GetOriginnode(), ' ');
  return Store(message);
}
