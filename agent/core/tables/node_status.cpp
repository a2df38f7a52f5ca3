// "QRM"."RNODESTS": the node's heartbeat row.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qfn/bss1.h"
#include "qfn/ras1.h"
#include "qgn/builtin_table.h"
#include "qgn/builtin_tables.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qgn/status.h"

namespace {

constexpr uint32_t kRowSize = 220;
const BuiltinColumn kColumns[] = {
    {"sampleno", "SAMPLENO", 0, 4, IntfUlong},       {"node", "NODE", 4, 32, IntfChar},
    {"nodetype", "NODETYPE", 36, 4, IntfChar},       {"online", "ONLINE", 40, 4, IntfChar},
    {"y7online", "Y7ONLINE", 44, 4, IntfChar},       {"product", "PRODUCT", 48, 4, IntfChar},
    {"version", "VERSION", 52, 12, IntfChar},        {"expirytime", "EXPIRYTIME", 64, 16, IntfChar},
    {"affinities", "AFFINITIES", 80, 48, IntfChar},  {"timestamp", "TIMESTAMP", 128, 16, IntfChar},
    {"hostinfo", "HOSTINFO", 144, 20, IntfChar},     {"hostloc", "HOSTLOC", 164, 20, IntfChar},
    {"sysname", "SYSNAME", 184, 36, IntfChar}};
enum { SAMPLENO, NODE, NODETYPE, ONLINE, Y7ONLINE, PRODUCT, VERSION, EXPIRYTIME, AFFINITIES,
       TIMESTAMP, HOSTINFO, HOSTLOC, SYSNAME };

TableManager* g_manager = nullptr;
std::atomic<uint32_t> g_heartbeat{0};

// A value NUL-padded to the column, at most the width less one.
void PutText(char* row, const BuiltinColumn& column, const char* text) {
  memset(row + column.offset, 0, static_cast<size_t>(column.length));
  if (text != nullptr)
    memcpy(row + column.offset, text, strnlen(text, static_cast<size_t>(column.length - 1)));
}

class qrm_rnodests_agent : public BuiltinRequest {
 public:
  qrm_rnodests_agent(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "qrm_rnodests_base", kColumns, 13,
                       kRowSize, 1) {
    RAS1_DECLARE("QGN");
    // A request of type 0 is never sampled (the console's discovery request): not a heartbeat.
    if (_get_sampletype() != IntfUndefined) g_heartbeat = Handle();
    memset(row_, 0, sizeof(row_));
    PutText(row_, kColumns[NODE], Novem_GetOriginnode());
    PutText(row_, kColumns[NODETYPE], "V");
    PutText(row_, kColumns[ONLINE], "  ");
    PutText(row_, kColumns[Y7ONLINE], "Y");
    PutText(row_, kColumns[PRODUCT], Novem_GetProductName());
    const char* version = Novem_GetProductVersion();
    PutText(row_, kColumns[VERSION], version != nullptr && version[0] != '\0' ? version : Novem_GetVersion());
    PutText(row_, kColumns[AFFINITIES], RemoteManagerProductAffinity());
    PutText(row_, kColumns[HOSTINFO], Novem_GetNodeInfo(""));
    PutText(row_, kColumns[HOSTLOC], Novem_GetNodeLocation(""));
    PutText(row_, kColumns[SYSNAME], Novem_GetNodeSystemName());
    FillField(row_, kColumns[EXPIRYTIME], "9", ' ');
    if (const char* heartbeat = BSS1_GetEnv("VEXO_HEARTBEAT", nullptr)) {
      char* end = nullptr;
      long minutes = strtol(heartbeat, &end, 10);
      if (end != heartbeat && minutes >= 1 && minutes <= 1000000) {
        _set_interval(static_cast<int>(minutes * 60));
        char text[17];
        snprintf(text, sizeof(text), "*INT: %ld", minutes);
        PutText(row_, kColumns[EXPIRYTIME], text);
        RAS1_TRACE(RAS1_DETAIL, "Using user defined heartbeat of %ld minutes.", minutes);
      } else {
        RAS1_TRACE(RAS1_ERROR, "User defined heartbeat interval %s is invalid, using default.",
                   heartbeat);
      }
    }
  }

  int TakeSample() override {
    ClearCount();
    char stamp[17] = {};
    Novem_GenerateTimeStamp(stamp, 0);
    memcpy(row_ + kColumns[TIMESTAMP].offset, stamp, 16);
    uint32_t sample;
    memcpy(&sample, row_, 4);
    ++sample;
    memcpy(row_, &sample, 4);
    return AddData(row_, 1);
  }

  int TakeOffline() {
    memcpy(row_ + kColumns[Y7ONLINE].offset, "N", 1);
    AddData(row_, 1);
    return Dispatch();
  }

 private:
  char row_[kRowSize];
};

}  // namespace

uint32_t Register_RNODESTS() { return BuiltinRegister<qrm_rnodests_agent>(&g_manager, "QRM", "RNODESTS"); }

int qrm_rnodests_TakeOffline() {
  RAS1_DECLARE("QGN");
  vexo* request = vexo::UseHandle(g_heartbeat.load());
  if (request == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "No heartbeat available to take offline.");
    return static_cast<int>(VEXO_ST_NO_REQUEST);
  }
  RAS1_TRACE(RAS1_DETAIL, "Inform Malvo that node is going offline.");
  int status = static_cast<qrm_rnodests_agent*>(request)->TakeOffline();
  request->Drop();
  return status;
}
