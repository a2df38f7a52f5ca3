// "Y7SRV"."QGNSITD": the situations of the start-up configuration.
#include <cstdio>
#include <cstring>
#include <string>

#include "builtin_table.h"
#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/builtin_tables.h"
#include "qgn/node.h"
#include "qgn/remote_manager.h"
#include "qlbsieve/flt1.h"

namespace {

constexpr uint32_t kRowSize = 1120;
const BuiltinColumn kColumns[] = {{"originnode", "ORIGINNODE", 0, 32, IntfChar},
                                  {"sitname", "SITNAME", 32, 32, IntfChar},
                                  {"tablename", "TABLENAME", 64, 20, IntfChar},
                                  {"status", "STATUS", 84, 4, IntfLong},
                                  {"type", "TYPE", 88, 4, IntfLong},
                                  {"interval", "INTERVAL", 92, 4, IntfLong},
                                  {"filtinfo", "FILTINFO", 96, 512, IntfChar},
                                  {"miscinfo", "MISCINFO", 608, 512, IntfChar}};
enum { ORIGINNODE, SITNAME, TABLENAME, STATUS, TYPE, INTERVAL, FILTINFO, MISCINFO };

TableManager* g_manager = nullptr;

void PutText(char* row, int column, const std::string& text) {
  size_t n = text.size() < static_cast<size_t>(kColumns[column].length)
                 ? text.size()
                 : static_cast<size_t>(kColumns[column].length);
  memcpy(row + kColumns[column].offset, text.data(), n);
}

void PutLong(char* row, int column, int32_t value) {
  memcpy(row + kColumns[column].offset, &value, 4);
}

std::string TextPredicates(const ConfigRecord* record, bool prefix) {
  int n = record->predicateCount;
  int first = 0;
  int code = 7;
  const auto* entries = static_cast<const unsigned char*>(record->textPredicates);
  auto oper = [&](int i) {
    uint16_t v;
    memcpy(&v, entries + i * 78, 2);
    return v;
  };
  if (n > 0 && oper(0) == 8) {
    code = 8;
    first = 1;
  }
  char head[16];
  snprintf(head, sizeof(head), "%4d", n - first);
  std::string out = head;
  for (int i = first; i < n; ++i) {
    char column[13] = {};
    char value[65] = {};
    memcpy(column, entries + i * 78 + 2, 12);
    memcpy(value, entries + i * 78 + 14, 64);
    column[12] = '\0';
    value[64] = '\0';
    std::string pre = prefix ? std::string(record->tableName) + "." : "";
    char part[200];
    snprintf(part, sizeof(part), ";%s%s;%d;%d;%s;%d", pre.c_str(), column, oper(i),
             static_cast<int>(strlen(value)), value, code);
    if (out.size() + strlen(part) > 512) break;
    out += part;
  }
  return out;
}

int AddRecord(void* argument, const ConfigRecord* record);

class y7srv_qgnsitd_agent : public BuiltinRequest {
 public:
  y7srv_qgnsitd_agent(RequestDetail* detail, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(detail, context, manager, "y7srv_qgnsitd_base", kColumns, 8, kRowSize, 3) {}

  int TakeSample() override {
    if (Novem_AgentServices()->WalkConfiguration(&AddRecord, this)) return 0;
    char row[kRowSize];
    memset(row, 0, sizeof(row));
    PutText(row, SITNAME, "***Disabled***");
    PutLong(row, TYPE, -1);
    PutText(row, FILTINFO, "-1");
    std::string origin = Novem_GetOriginnode();
    FLT1_FILTERINFO* info = nullptr;
    while (GetFilterInfo(&info) == 0 && info != nullptr) {
      if (info->columnName != nullptr && strcmp(info->columnName, "ORIGINNODE") == 0 &&
          info->value != nullptr) {
        origin.assign(static_cast<const char*>(info->value), info->valueLen);
        ResetFilterIndex();
        break;
      }
    }
    FillField(row, kColumns[ORIGINNODE], origin.c_str(), ' ');
    return AddData(row, 1);
  }

  void AddConfigRecord(const ConfigRecord* record) {
    const char* instructions = record->instructions != nullptr ? record->instructions : "";
    if (strstr(instructions, "REQNO(2:") != nullptr) return;
    char row[kRowSize];
    memset(row, 0, sizeof(row));
    if (strstr(instructions, "ALLNODES(") != nullptr) {
      DetermineOriginnode(nullptr, row + kColumns[ORIGINNODE].offset, 32);
    } else if (record->nodeName != nullptr && record->nodeName[0] != '\0' &&
               strcmp(record->nodeName, "DEFAULTGROUP") != 0) {
      PutText(row, ORIGINNODE, record->nodeName);
    } else {
      PutText(row, ORIGINNODE, Novem_GetOriginnode());
    }
    PutText(row, SITNAME, record->situationName != nullptr ? record->situationName : "");
    PutLong(row, INTERVAL, static_cast<int32_t>(record->interval));
    PutLong(row, STATUS, static_cast<int32_t>(record->flags & 1));
    TableManager* manager = RemoteManager::GetManager()->FindTableManager("*", record->tableName);
    std::string application = manager != nullptr ? manager->ApplicationName() : record->applicationName;
    if (application == "QRM") application = "Y7SRV";
    PutText(row, TABLENAME, (application + "." + record->tableName).substr(0, 20));
    std::string misc(instructions);
    size_t at = misc.find("REQNO(");
    if (at != std::string::npos && at < 512) {
      size_t close = misc.find(')', at);
      misc = close != std::string::npos ? misc.substr(0, at) + misc.substr(close + 1) : "";
    }
    PutText(row, MISCINFO, misc.substr(0, 512));
    PutLong(row, TYPE, strstr(instructions, "HIST(") ? 1 : strstr(instructions, "AUTO(") ? 2 : 0);
    if (record->textPredicates != nullptr) PutText(row, FILTINFO, TextPredicates(record, false));
    AddData(row, 1);
  }
};

int AddRecord(void* argument, const ConfigRecord* record) {
  static_cast<y7srv_qgnsitd_agent*>(argument)->AddConfigRecord(record);
  return 0;
}

}  // namespace

uint32_t Register_QGNSITD() {
  return BuiltinRegister<y7srv_qgnsitd_agent>(&g_manager, "Y7SRV", "QGNSITD");
}
