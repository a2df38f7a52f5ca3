// "QRM"."LOCALTIME" and "QRM"."UTCTIME": the host's clock, one row per managed system.
#include <cstring>

#include "qgn/builtin_table.h"
#include "qgn/builtin_tables.h"
#include "qgn/time_probe.h"

namespace {

constexpr uint32_t kRowSize = 112;
const BuiltinColumn kColumns[] = {
    {"seconds", "SECONDS", 0, 2, IntfChar},        {"minutes", "MINUTES", 2, 2, IntfChar},
    {"hours", "HOURS", 4, 2, IntfChar},            {"dayofmonth", "DAYOFMONTH", 6, 2, IntfChar},
    {"monthnum", "MONTHNUM", 8, 2, IntfChar},      {"year", "YEAR", 10, 2, IntfChar},
    {"dayofweek", "DAYOFWEEK", 12, 2, IntfChar},   {"dayofyear", "DAYOFYEAR", 14, 3, IntfChar},
    {"isdst", "ISDST", 17, 1, IntfChar},           {"day", "DAY", 18, 3, IntfChar},
    {"month", "MONTH", 21, 3, IntfChar},           {"today", "TODAY", 24, 24, IntfChar},
    {"killdelay", "KILLDELAY", 48, 4, IntfLong},   {"systime", "SYSTIME", 52, 16, IntfChar},
    {"originnode", "ORIGINNODE", 68, 32, IntfChar}, {"sysd", "SYSD", 100, 6, IntfChar},
    {"syst", "SYST", 106, 6, IntfChar}};
constexpr int kOrigin = 14;

TableManager* g_local = nullptr;
TableManager* g_utc = nullptr;

template <int Utc>
class TimeAgent : public BuiltinRequest {
 public:
  TimeAgent(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager,
                       Utc ? "qrm_utctime_base" : "qrm_localtime_base", kColumns, 17, kRowSize, 1) {
  }

  int TakeSample() override {
    char row[kRowSize];
    QGN_SetTimeProbeData(row, Utc);
    if (DestinationNode()[0] != '\0') {
      FillField(row, kColumns[kOrigin], DestinationNode(), ' ');
      return AddData(row, 1);
    }
    ResetGetSubnode();
    int status = 0;
    for (char* name = GetSubnode(); name != nullptr && name[0] != '\0' && status == 0;
         name = GetSubnode()) {
      FillField(row, kColumns[kOrigin], name, ' ');
      status = AddData(row, 1);
    }
    return status;
  }
};

}  // namespace

uint32_t Register_LOCALTIME() { return BuiltinRegister<TimeAgent<0>>(&g_local, "QRM", "LOCALTIME"); }
uint32_t Register_UTCTIME() { return BuiltinRegister<TimeAgent<1>>(&g_utc, "QRM", "UTCTIME"); }
