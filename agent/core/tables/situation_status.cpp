// "Y7SRV"."QGNSITD": the situations of the start-up configuration.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qfn/ras1.h"
#include "qgn/agent_services.h"
#include "qgn/builtin_table.h"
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

// The thresholds of a record in the predicate text form: "%4d" of their number, then per
// predicate ";" [table "."] column ";" operator ";" value length ";" value ";" link code.
std::string TextPredicates(const ConfigRecord* record, bool withPrefix, size_t space) {
  RAS1_DECLARE("QGN");
  const int n = record->predicateCount;
  const auto* entries = static_cast<const unsigned char*>(record->textPredicates);
  auto oper = [&](int i) {
    uint16_t v;
    memcpy(&v, entries + static_cast<size_t>(i) * 78, 2);
    return v;
  };
  int first = 0;
  int code = 7;
  if (n > 0 && oper(0) == 8) {
    code = 8;
    first = 1;
  }
  char head[16];
  snprintf(head, sizeof(head), "%4d", n - first);
  std::string out = head;
  const std::string prefix = withPrefix ? std::string(record->tableName) + "." : "";
  const char* instructions = record->instructions != nullptr ? record->instructions : "";
  const char* reqno = strstr(instructions, "REQNO");
  for (int i = first; i < n; ++i) {
    char column[13] = {};
    char value[65] = {};
    memcpy(column, entries + static_cast<size_t>(i) * 78 + 2, 12);
    memcpy(value, entries + static_cast<size_t>(i) * 78 + 14, 64);
    size_t remaining = space > out.size() ? space - out.size() : 0;
    if (remaining < prefix.size() + 78 &&
        remaining < prefix.size() + strlen(column) + strlen(value) + 10) {
      RAS1_TRACE(RAS1_ERROR, "Truncating predicates, no space.");
      break;
    }
    if (i == n - 1 && reqno != nullptr && strstr(reqno, "AND)") != nullptr) code = 8;
    char part[200];
    snprintf(part, sizeof(part), ";%s%s;%d;%d;%s;%d", prefix.c_str(), column, oper(i),
             static_cast<int>(strlen(value)), value, code);
    out += part;
  }
  return out;
}

// The same for a stored filter object, read through the filter engine.
std::string FilterPredicates(const ConfigRecord* record, bool withPrefix, size_t space) {
  RAS1_DECLARE("QGN");
  FLT1_HANDLE filter{};
  int32_t rc = FLT1_CreateFilter(0, record->filterPlan, static_cast<int16_t>(record->planLength),
                                 record->literalPool, static_cast<int16_t>(record->poolLength),
                                 &filter);
  if (rc != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to create filter object, rc=%d", rc);
    return "";
  }
  // Comparisons count; connectors (no compare operator) are passed over.
  int count = 0;
  FLT1_FILTERINFO* info = nullptr;
  for (int guard = 0; guard < 4096 && FLT1_GetFilter(filter, &info) == 0; ++guard)
    if (info->compareOperator != 0) ++count;
  char head[16];
  snprintf(head, sizeof(head), "%4d", count);
  std::string out = head;
  const std::string prefix = withPrefix ? std::string(record->tableName) + "." : "";
  for (int guard = 0; count >= 1 && guard < 4096 && FLT1_GetFilter(filter, &info) == 0; ++guard) {
    if (info->compareOperator == 0) continue;
    const char* value = static_cast<const char*>(info->value);
    size_t length = value != nullptr ? info->valueLen : 0;
    if (info->dataType == 452 || info->dataType == 448)
      while (length > 0 && value[length - 1] == ' ') --length;
    if (out.size() + prefix.size() + 25 + length > space) {
      RAS1_TRACE(RAS1_ERROR, "Truncating predicates, no space.");
      break;
    }
    char part[128];
    snprintf(part, sizeof(part), ";%s%s;%d;", prefix.c_str(),
             info->columnName != nullptr ? info->columnName : "", info->compareOperator);
    out += part;
    char number[64] = {};
    switch (info->dataType) {
      case 452:
      case 460:
        snprintf(part, sizeof(part), "%d;", static_cast<int>(length));
        out += part;
        out.append(value != nullptr ? value : "", length);
        break;
      case 2: {
        uint16_t v = 0;
        if (value != nullptr && length >= 2) memcpy(&v, value, 2);
        snprintf(number, sizeof(number), "%u", v);
        break;
      }
      case 500: {
        int16_t v = 0;
        if (value != nullptr && length >= 2) memcpy(&v, value, 2);
        snprintf(number, sizeof(number), "%d", v);
        break;
      }
      case 484:
      case 496: {
        int32_t v = 0;
        if (value != nullptr && length >= 4) memcpy(&v, value, 4);
        snprintf(number, sizeof(number), "%d", v);
        break;
      }
      case 480: {
        float v = 0;
        if (value != nullptr && length >= 4) memcpy(&v, value, 4);
        snprintf(number, sizeof(number), "%f", static_cast<double>(v));
        break;
      }
      case 1000: {
        double v = 0;
        if (value != nullptr && length >= 8) memcpy(&v, value, 8);
        snprintf(number, sizeof(number), "%f", v);
        break;
      }
      default:
        RAS1_TRACE(RAS1_ERROR, "Unknown col type = %d for %s.%s", info->dataType,
                   record->tableName, info->columnName != nullptr ? info->columnName : "");
        break;
    }
    if (number[0] != '\0') {
      snprintf(part, sizeof(part), "%d;%s", static_cast<int>(strlen(number)), number);
      out += part;
    }
    snprintf(part, sizeof(part), ";%d", info->logicalOperator);
    out += part;
  }
  FLT1_DestroyFilter(filter);
  return out;
}

std::string Predicates(const ConfigRecord* record, bool withPrefix, size_t space) {
  if (record->filterPlan != nullptr && record->planLength > 0)
    return FilterPredicates(record, withPrefix, space);
  if (record->textPredicates != nullptr) return TextPredicates(record, withPrefix, space);
  return "";
}

struct JoinSearch {
  const ConfigRecord* master;
  std::string partner;  // the partner's thresholds, with the table prefix
  bool found = false;
  size_t space;
};

int FindPartner(void* argument, const ConfigRecord* record) {
  auto* search = static_cast<JoinSearch*>(argument);
  const ConfigRecord* m = search->master;
  auto same = [](const char* a, const char* b) {
    return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
  };
  if (!same(record->situationName, m->situationName) || !same(record->nodeName, m->nodeName) ||
      record->instructions == nullptr || strstr(record->instructions, "REQNO(2:") == nullptr)
    return 0;
  search->found = true;
  search->partner = Predicates(record, true, search->space);
  return 1;
}

int AddRecord(void* argument, const ConfigRecord* record);

class y7srv_qgnsitd_agent : public BuiltinRequest {
 public:
  y7srv_qgnsitd_agent(StartDetail start, ContextInfo* context, TableManager* manager)
      : BuiltinRequest(std::move(start), context, manager, "y7srv_qgnsitd_base", kColumns, 8,
                       kRowSize, 3) {}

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
    std::string filter = Predicates(record, false, 512);
    if (strstr(instructions, "REQNO(1:") != nullptr) filter = Joined(record, filter);
    PutText(row, FILTINFO, filter);
    AddData(row, 1);
  }

  // Adds the thresholds of the joined situation's second half behind the first's.
  std::string Joined(const ConfigRecord* record, const std::string& filter) {
    RAS1_DECLARE("QGN");
    const size_t before = filter.size();
    JoinSearch search{record, "", false, 512 > before + 1 ? 512 - before - 1 : 0};
    Novem_AgentServices()->WalkConfiguration(&FindPartner, &search);
    if (!search.found) {
      RAS1_TRACE(RAS1_DETAIL, "Unable to find join match");
      return filter;
    }
    if (filter.empty()) return search.partner;
    // One count in front: the two halves' counts added.
    int first = atoi(filter.substr(0, 4).c_str());
    int second = atoi(search.partner.substr(0, 4).c_str());
    size_t semicolon = search.partner.find(';');
    if (second < 1 || semicolon == std::string::npos) return filter + ";";
    char head[16];
    snprintf(head, sizeof(head), "%4d", first + second);
    std::string joined = head + filter.substr(4) + ";" + search.partner.substr(semicolon + 1);
    return joined.substr(0, 512);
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
