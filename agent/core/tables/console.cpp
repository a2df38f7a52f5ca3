// The diagnostic console command "qgn": agent status, registered tables, a table's columns
// and its running requests.
#include <cstdio>
#include <cstring>
#include <list>
#include <vector>

#include "../src/core_internal.h"
#include "qfn/bss1.h"
#include "qfn/crf1.h"
#include "qgn/framework.h"
#include "qgn/node.h"
#include "qgn/remote_manager.h"
#include "qgn/table_manager.h"

namespace {

struct TableEntry {
  TableManager* manager;
  std::vector<ColumnInfo> columns;
  vexo* discovery = nullptr;
  bool discovered = false;
};

struct Anchor {
  BSS1_Lock lock;
  std::list<TableEntry> tables;
  ContextInfo context;
  uint32_t changes = 0;
  uint32_t refreshed = 0;
};

Anchor* TheAnchor() {
  static Anchor* anchor = [] {
    auto* a = new Anchor();
    BSS1_InitializeLock(&a->lock);
    return a;
  }();
  return anchor;
}

StartDetail Discovery(Anchor* a) {
  StartDetail start;
  start.detail.sampleType = IntfUndefined;
  start.detail.interval = 0x7FFFFFFF;
  qgn_copy(start.detail.situationName, sizeof(start.detail.situationName), "QGNCRF_DISCOVERY");
  qgn_copy(start.detail.destinationNode, sizeof(start.detail.destinationNode), "QGNCRF_DISCOVERY");
  start.instructions = std::make_unique<char[]>(1);
  memset(&a->context, 0, sizeof(a->context));
  return start;
}

void Refresh(Anchor* a) {
  for (TableEntry& entry : a->tables) {
    if (entry.discovered) continue;
    entry.manager->AddRequest(Discovery(a), &a->context);
    if (entry.discovery != nullptr) entry.discovered = true;
  }
  for (TableEntry& entry : a->tables) {
    if (entry.discovery == nullptr) continue;
    int count = entry.discovery->NumColumns();
    entry.columns.assign(static_cast<size_t>(count > 0 ? count : 0), ColumnInfo{});
    for (int i = 0; i < count; ++i) entry.discovery->GetColumnInfo(&entry.columns[static_cast<size_t>(i)], i);
    entry.discovery->Stop();
    entry.discovery = nullptr;
  }
  a->refreshed = a->changes;
}

TableEntry* Find(Anchor* a, const char* name) {
  const char* dot = strchr(name, '.');
  std::string application = dot != nullptr ? std::string(name, static_cast<size_t>(dot - name)) : "";
  std::string table = dot != nullptr ? std::string(dot + 1) : std::string(name);
  if (application.size() > 12 || table.size() > 12) return nullptr;
  for (TableEntry& entry : a->tables) {
    bool appOk = application.empty() ||
                 (strlen(entry.manager->ApplicationName()) == application.size() &&
                  BSS1_Match(entry.manager->ApplicationName(), application.c_str(), application.size()) == 0);
    bool tableOk = table.empty() || (strlen(entry.manager->TableName()) == table.size() &&
                                     BSS1_Match(entry.manager->TableName(), table.c_str(), table.size()) == 0);
    if (appOk && tableOk) return &entry;
  }
  return nullptr;
}

const char* TypeName(int type) {
  switch (type) {
    case 1: return "Exception";
    case 2: return "Interval";
    case 3: return "Demand";
    case 4: return "Event";
  }
  return "Undefined";
}

struct RequestsOut {
  BSS1_Format* out;
};

int PrintRequest(void* argument, vexo* request) {
  auto* o = static_cast<RequestsOut*>(argument);
  BSS1_PrintFormat(o->out, "%10s: %-36s%10s: %-10s%10s: %-5s%10s: %-5u\n", "Situation",
                   request->SituationName(), "Type", TypeName(request->_get_sampletype()),
                   "Automation", request->IsAutomationRequest() ? "Yes" : "No", "Interval",
                   static_cast<unsigned>(request->Interval()));
  return 0;
}

int Handler(const char* arguments, BSS1_Format* out, const CRF1_Record* record) {
  Anchor* a = TheAnchor();
  const int id = *static_cast<const int*>(record->data);
  int status = 0;
  BSS1_GetLock(&a->lock);
  if (a->changes != a->refreshed) Refresh(a);
  if (id == 0) {
    const char* server = Novem_GetCurrentMalvo();
    BSS1_PrintFormat(out, "Framework Status\n\n%20s: %s\n%20s: %s\n%20s: %s\n%20s: %s\n%20s: 0x%08X\n%20s: %s\n%20s: %s\n",
                     "Malvo", server != nullptr ? server : "<not connected>", "Product Name",
                     Novem_GetProductName(), "Product Version", Novem_GetProductVersion(),
                     "Product Affinity", RemoteManagerProductAffinity(), "Capabilities",
                     Novem_GetCapabilities(), "Host Name", Novem_GetHostname(), "Subsystem ID",
                     Novem_GetSubsystemId());
  } else if (id == 1) {
    BSS1_PrintFormat(out, "Registered Table List\n\n");
    for (TableEntry& entry : a->tables) {
      char name[32];
      snprintf(name, sizeof(name), "%s.%s", entry.manager->ApplicationName(), entry.manager->TableName());
      BSS1_PrintFormat(out, "%12s: %-28s%12s: %-6s%s: %u\n", "Name", name, "Requests",
                       entry.manager->RequestsOnTable() ? "Yes" : "No", "Columns",
                       static_cast<unsigned>(entry.columns.size()));
    }
    BSS1_PrintFormat(out, "\n%d tables registered\n", static_cast<int>(a->tables.size()));
  } else {
    LEX1_Token token;
    const char* cursor = arguments;
    status = LEX1_Parse(out, &cursor, 1, 1, 0, &token, nullptr, nullptr, nullptr, nullptr);
    if (status == 0) {
      TableEntry* entry = Find(a, token.text);
      if (entry == nullptr) {
        BSS1_PrintFormat(out, "table not found: %s\n", token.text);
      } else if (id == 2) {
        BSS1_PrintFormat(out, "Table Display: %s.%s\n\n", entry->manager->ApplicationName(),
                         entry->manager->TableName());
        for (const ColumnInfo& c : entry->columns)
          BSS1_PrintFormat(out, "%12s: %-20s%12s: %-6u%12s: %-6u%s: %u\n", "Column", c.name,
                           "Offset", static_cast<unsigned>(c.offset), "Length",
                           static_cast<unsigned>(c.length), "Type", static_cast<unsigned>(c.type));
      } else {
        BSS1_PrintFormat(out, "Request Status: %s.%s\n\n", entry->manager->ApplicationName(),
                         entry->manager->TableName());
        RequestsOut o{out};
        for (_IntfSampleType t : {IntfUndefined, IntfInterval, IntfDemand, IntfEvent})
          entry->manager->CheckRunningRequests(t, &PrintRequest, &o);
      }
    }
  }
  BSS1_ReleaseLock(&a->lock);
  return status;
}

void RegisterConsole() {
  static const int kIds[] = {0, 1, 2, 3};
  CRF1_Command* command = nullptr;
  if (CRF1_Register(&command, 0, TheAnchor(), "qgn", 0, "Manage QGN (Remote Agent Framework)", 0) != 0)
    return;
  CRF1_Subcommand(command, &Handler, const_cast<int*>(&kIds[0]), "status", 0, "Show agent status", 0);
  CRF1_Subcommand(command, &Handler, const_cast<int*>(&kIds[1]), "list", 0, "List agent tables", 0);
  CRF1_Subcommand(command, &Handler, const_cast<int*>(&kIds[2]), "table", 0, "Display column information", 0);
  CRF1_Subcommand(command, &Handler, const_cast<int*>(&kIds[3]), "requests", 0, "Display request information", 0);
}

struct Installer {
  Installer() { Novem_SetConsoleRegistration(&RegisterConsole); }
};
Installer g_installer;

}  // namespace

void QgnConsole_AddTable(TableManager* manager) {
  Anchor* a = TheAnchor();
  BSS1_GetLock(&a->lock);
  a->tables.push_back(TableEntry{manager, {}, nullptr, false});
  ++a->changes;
  BSS1_ReleaseLock(&a->lock);
}

void QgnConsole_RemoveTable(TableManager* manager) {
  Anchor* a = TheAnchor();
  BSS1_GetLock(&a->lock);
  a->tables.remove_if([&](const TableEntry& e) { return e.manager == manager; });
  BSS1_ReleaseLock(&a->lock);
}

void QgnConsole_RequestCreated(vexo* request, const ContextInfo* context) {
  Anchor* a = TheAnchor();
  if (context != &a->context) return;  // not a discovery request
  for (TableEntry& entry : a->tables)
    if (entry.manager == request->Manager()) entry.discovery = request;
}

// Registers the console command now (tests; the framework set-up does it once per process).
void Novem_RegisterConsoleCommand() { RegisterConsole(); }
