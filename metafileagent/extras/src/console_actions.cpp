// The console commands, each on the provider's main thread, one at a time.
#include "console_actions.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "console_reply.h"
#include "extras_trace.h"
#include "qavengine/extras.h"
#include "startup_config.h"
#include "xdpudp/anchor.h"
#include "xdpudp/compiler.h"
#include "xdpudp/console_commands.h"
#include "xdpudp/files.h"
#include "xdpudp/lookups.h"
#include "xdpudp/model.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/release.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/snmp_mib_interest.h"
#include "xdpudp/snmp_name_files.h"

namespace qavengine {
namespace {

RAS1_EPB actions_trace = {"console_actions", __FILE__, "QAVENGINE", 0, 0};

constexpr int kMetafileCommandsIndex = 15;  // ENABLE_METAFILE_COMMANDS
constexpr int kGlobalizationIndex = 45;     // ENABLE_GLOBALIZATION
constexpr int kValidationWarning = 147;

class LockHold {
 public:
  explicit LockHold(BSS1_Lock* lock) : lock_(lock) { BSS1_GetLock(lock_); }
  ~LockHold() { BSS1_ReleaseLock(lock_); }
  LockHold(const LockHold&) = delete;
  LockHold& operator=(const LockHold&) = delete;

 private:
  BSS1_Lock* lock_;
};

bool Named(const ConsoleCommand& command) {
  return command.hasParameter && !command.parameter.empty();
}

// The application a name gives: itself, else in the metafile directory.
ApplicationEntry* LookUp(DP_Anchor* anchor, const std::string& name, std::string* foundAs) {
  *foundAs = name;
  if (ApplicationEntry* found = QAVP_CheckApplicationExistence(anchor, name.c_str())) return found;
  if (QAV0_IsThisFullyQualifiedName(name.c_str())) return nullptr;
  EngineText full(QAV0_ConstructFullyQualifiedName(anchor->MetaPath, name.c_str()));
  if (full == nullptr) return nullptr;
  ApplicationEntry* found = QAVP_CheckApplicationExistence(anchor, full.get());
  if (found != nullptr) *foundAs = full.get();
  return found;
}

std::string MetafileNameOf(const ApplicationEntry* application, const std::string& parameter) {
  if (application->pMetaFileName != nullptr) return application->pMetaFileName;
  if (application->pMetaFileKey != nullptr) return application->pMetaFileKey;
  return parameter;
}

SourceEntry* FirstSource(ApplicationEntry* application) {
  LockHold tables(&application->ApplTableLock);
  return application->pTE != nullptr ? application->pTE->pSE : nullptr;
}

void Log(DP_Anchor* anchor, int number, const char* text) {
  QAVP_SendDPlogMessage(anchor, number, text, nullptr, nullptr, nullptr, nullptr);
}

// The source type letter a metafile's provider type stands for; 0 for none.
char LetterOfMetafile(const ConsoleContext& context, const std::string& metafileName) {
  char type[5] = {};
  if (QAVP_GetDPtypeFromMetafile(metafileName.c_str(), type,
                                 static_cast<int16_t>(context.anchor->CommonProviderMode)) != 1) {
    QAVENGINE_ERROR(actions_trace, "Note: Unable to determine DP type of metafile <%s>\n",
                    metafileName.c_str());
    return 0;
  }
  if (strcmp(type, "FILE") == 0) return 'F';
  if (strcmp(type, "SCRP") == 0) return 'P';
  if (strcmp(type, "SOCK") == 0) return 'S';
  return 0;
}

// Starts the task the application's first source needs on this provider.
void StartApplicationTask(const ConsoleContext& context, SourceEntry* first,
                          const std::string* metafileName) {
  DP_Anchor* anchor = context.anchor;
  char letter = first != nullptr ? first->SourceType : 0;
  if (letter == QAVP_SOURCE_UNASSIGNED) letter = 0;
  if (letter == 0 && metafileName != nullptr) letter = LetterOfMetafile(context, *metafileName);
  switch (anchor->DPtype) {
    case QAVP_DP_FILE:
    case QAVP_DP_SCRP:
    case QAVP_DP_ASFS:
      if (letter == 'F') QAVP_CheckAndStartFileServer(anchor, QAVP_FileServer);
      if (letter == 'P') QAVP_CheckAndStartScriptServer(anchor, QAVP_ScriptServer);
      break;
    case QAVP_DP_ODBC:
      QAVP_CheckAndStartODBCserver(anchor, context.server);
      break;
    default:
      break;
  }
}

// IMPORT's and REFRESH's compile and what follows it; an IMPORT is recorded in the
// start-up configuration file.
int CompileAndStart(const ConsoleContext& context, const std::string& metafileName, bool import) {
  DP_Anchor* anchor = context.anchor;
  int validation = 0;
  int already = 0;
  ApplicationEntry* application =
      QAVP_ConstructApplDataModel(anchor, metafileName.c_str(), -1, 0, &validation, &already, 0);
  if (application == nullptr) {
    QAVENGINE_ERROR(actions_trace,
                    "*** ConstructApplDataModel failed for <%s> with ValidationCode: %d\n",
                    metafileName.c_str(), validation);
    return CompileFailureCode(validation);
  }
  SourceEntry* first = FirstSource(application);
  if (QAVP_CheckSourceState(first, QAVP_Initial) != 0 && application->SNMPappl != 0 &&
      anchor->DPtype != QAVP_DP_SNMP)
    return 12;
  int code = 0;
  if (QAVP_CheckSourceState(first, QAVP_Register) != 0) {
    Log(anchor, 12, application->ApplName);
    code = 6;
  } else {
    StartApplicationTask(context, first, &metafileName);
    if (import) QAVP_AppendMetafileToStartUpConfig(anchor, metafileName.c_str());
    code = validation == kValidationWarning ? 20 : 0;
  }
  if (!import && anchor->DPtype == QAVP_DP_SNMP && application->SNMPappl != 0)
    QAVP_DoAutoStartMIBmonitorTasks(anchor, application->ApplName);
  return code;
}

int GetPort(const ConsoleContext& context, std::string* text) {
  if (context.anchor->DPtype == QAVP_DP_ASFS && context.origType == 0) return kNoReply;
  *text = std::to_string(context.anchor->DPtype) + " " + std::to_string(context.consolePort);
  if (!context.instanceName.empty()) *text += " " + context.instanceName;
  if (QAV0_QueryProductSpec(kGlobalizationIndex) != nullptr) *text += " G11N=Y";
  return 0;
}

int Check(const ConsoleContext& context, const ConsoleCommand& command) {
  if (!Named(command)) {
    QAVENGINE_ERROR(actions_trace, "Note: Application name not provided in Check command buffer\n");
    return 3;
  }
  if (QAV0_QueryProductSpec(kMetafileCommandsIndex) == nullptr) return 13;
  std::string foundAs;
  return LookUp(context.anchor, command.parameter, &foundAs) != nullptr ? 4 : 3;
}

int Delete(const ConsoleContext& context, const ConsoleCommand& command) {
  DP_Anchor* anchor = context.anchor;
  if (!Named(command)) {
    QAVENGINE_ERROR(actions_trace,
                    "Note: Application name not provided in Delete command buffer\n");
    return 3;
  }
  if (IsReservedApplication(command.parameter)) {
    QAVENGINE_ERROR(actions_trace,
                    "***** Reserved application <%s> not eligible for Delete command\n",
                    command.parameter.c_str());
    return 21;
  }
  Log(anchor, 6, command.parameter.c_str());
  LockHold commands(&anchor->GlobalApplCommandLock);
  std::string foundAs;
  ApplicationEntry* application = LookUp(anchor, command.parameter, &foundAs);
  if (application == nullptr) {
    Log(anchor, 9, command.parameter.c_str());
    return 3;
  }
  // Found by the name itself: the file lists it as it was loaded.
  std::string listed =
      foundAs == command.parameter ? MetafileNameOf(application, command.parameter) : foundAs;
  QAVP_DeleteExistingApplication(anchor, application);
  QAVP_RemoveMetafileFromStartUpConfig(anchor, listed.c_str());
  return 0;
}

int Import(const ConsoleContext& context, const ConsoleCommand& command) {
  if (!Named(command)) {
    QAVENGINE_ERROR(actions_trace,
                    "Note: Application name not provided in Import command buffer\n");
    return 3;
  }
  Log(context.anchor, context.origType == 0 ? 27 : 11, command.parameter.c_str());
  return CompileAndStart(context, command.parameter, true);
}

int StartPostProvider(DP_Anchor* anchor) {
  QAVP_TaskRoutine post = QAVP_RuntimeServicesTable().PostServer;
  if (post == nullptr ||
      QAVP_CreateProcess(anchor, anchor->DPtype, nullptr, post, 0, nullptr) == 0) {
    QAVENGINE_ERROR(actions_trace, "***** Post DP server process startup failed.\n");
    return 5;
  }
  return 0;
}

int Refresh(const ConsoleContext& context, const ConsoleCommand& command) {
  DP_Anchor* anchor = context.anchor;
  if (!Named(command)) {
    QAVENGINE_ERROR(actions_trace,
                    "Note: Application name not provided in Refresh command buffer\n");
    return 3;
  }
  if (IsReservedApplication(command.parameter)) {
    QAVENGINE_ERROR(actions_trace,
                    "***** Reserved application <%s> not eligible for Refresh command\n",
                    command.parameter.c_str());
    return 21;
  }
  Log(anchor, context.origType == 0 ? 28 : 13, command.parameter.c_str());
  LockHold commands(&anchor->GlobalApplCommandLock);
  std::string foundAs;
  ApplicationEntry* application = LookUp(anchor, command.parameter, &foundAs);
  if (application == nullptr) return 3;
  std::string metafileName = MetafileNameOf(application, command.parameter);
  QAVP_DeleteExistingApplication(anchor, application);
  if (anchor->DPtype == QAVP_DP_POST && metafileName.find("QAVPOST") != std::string::npos)
    return StartPostProvider(anchor);
  return CompileAndStart(context, metafileName, false);
}

int Show(const ConsoleContext& context, const ConsoleCommand& command, EngineText* show) {
  if (!Named(command)) return 3;
  std::string foundAs;
  ApplicationEntry* application = LookUp(context.anchor, command.parameter, &foundAs);
  if (application == nullptr) return 3;
  show->reset(QAVP_ConstructShowReply(application));
  return 0;
}

int List(const ConsoleContext& context, std::string* text) {
  DP_Anchor* anchor = context.anchor;
  int listed = 0;
  {
    LockHold chain(&anchor->GlobalApplLock);
    for (ApplicationEntry* a = anchor->pFirstAE; a != nullptr; a = a->pNext) {
      const char* key = a->pMetaFileKey != nullptr ? a->pMetaFileKey : a->ApplName;
      if (context.instanceName.empty())
        *text += std::string(key) + ";";
      else
        *text += std::string(a->pMetaFileName != nullptr ? a->pMetaFileName : key) + " (" +
                 context.instanceName + ");";
      ++listed;
    }
  }
  // One datagram carries the list: a longer one ends at its last whole entry that fits.
  size_t room = kLargestDatagram - 3;
  if (text->size() > room) {
    QAVENGINE_ERROR(actions_trace, "LIST reply of %d bytes cut to fit one datagram\n",
                    static_cast<int>(text->size()));
    *text = CutToWholeEntries(*text, room);
  }
  return listed > 0 ? 0 : 2;
}

int Accept(const ConsoleContext& context, const ConsoleCommand& command) {
  DP_Anchor* anchor = context.anchor;
  if (!Named(command)) return 3;
  std::string foundAs;
  ApplicationEntry* application = LookUp(anchor, command.parameter, &foundAs);
  if (application == nullptr) return 3;
  {
    LockHold tables(&application->ApplTableLock);
    for (TableEntry* table = application->pTE; table != nullptr; table = table->pNext) {
      LockHold sources(&table->TableSourceLock);
      for (SourceEntry* source = table->pSE; source != nullptr; source = source->pNext)
        if (QAVP_CheckSourceState(source, QAVP_Register) != 0)
          QAVP_UpdateSourceEntryState(source, QAVP_Ready);
    }
  }
  QAVP_ReleaseApplGroupHelp(application);
  StartApplicationTask(context, FirstSource(application), nullptr);
  if (application->SNMPappl != 0) QAVP_SNMPapplOnline(anchor, application);
  Log(anchor, 15, application->ApplName);
  return 0;
}

int SnmpOnly(const ConsoleContext& context, int (*action)(const ConsoleContext&)) {
  return context.anchor->DPtype == QAVP_DP_SNMP ? action(context) : 10;
}

}  // namespace

int CompileFailureCode(int validationCode) {
  switch (validationCode) {
    case 1:
      return 8;
    case 3:
      return 17;
    case 4:
      return 18;
    case 62:
      return 21;
    case 78:
      return 16;
    case 121:
      return 15;
    case 146:
      return 19;
    case 147:
      return 20;
    default:
      return 5;
  }
}

bool IsReservedApplication(const std::string& name) {
  for (const char* whole : {"QKR", "QWB", "QAV"})
    if (strcasecmp(name.c_str(), whole) == 0) return true;
  for (const char* begin : {"ZJgent", "SNMP-Manager", "Internet"})
    if (name.size() >= 3 && strncasecmp(name.c_str(), begin, 3) == 0) return true;
  return false;
}

ConsoleOutcome RunConsoleCommand(const ConsoleContext& context, const ConsoleCommand& command) {
  ConsoleOutcome outcome;
  DP_Anchor* anchor = context.anchor;
  ConsoleControlArea* area = anchor->pCCA;
  int number = command.number;
  bool known = number >= QAVP_CON_GETPORT && number <= QAVP_CON_LOADLIST && number != QAVP_CON_SET;
  if (area != nullptr) area->CurrConCommand = known ? number : -1;
  if (area != nullptr) BSS1_ReleaseLock(&area->EntryLock);
  switch (known ? number : -1) {
    case QAVP_CON_GETPORT:
      outcome.code = GetPort(context, &outcome.text);
      break;
    case QAVP_CON_CHECK:
      outcome.code = Check(context, command);
      break;
    case QAVP_CON_DELETE:
      outcome.code = Delete(context, command);
      break;
    case QAVP_CON_IMPORT:
      outcome.code = Import(context, command);
      break;
    case QAVP_CON_REFRESH:
      outcome.code = Refresh(context, command);
      break;
    case QAVP_CON_SHOW:
      outcome.code = Show(context, command, &outcome.show);
      break;
    case QAVP_CON_LIST:
      outcome.code = List(context, &outcome.text);
      break;
    case QAVP_CON_SHUTDOWN:
      QAVP_ShutdownCleanUp(anchor, 1);
      anchor->JobTermination = 1;
      outcome.code = 0;
      break;
    case QAVP_CON_PING:
      if (anchor->DPtype == QAVP_DP_APIS || anchor->DPtype == QAVP_DP_ASFS) {
        outcome.text = std::to_string(static_cast<long long>(anchor->StartTime));
        outcome.code = 0;
      } else {
        outcome.code = kNoReply;
      }
      break;
    case QAVP_CON_ACCEPT:
      outcome.code = Accept(context, command);
      break;
    case QAVP_CON_TRAPCNFG:
      outcome.code = SnmpOnly(context, [](const ConsoleContext& c) {
        // The SNMP provider's server routine is its trap configuration loader; no file
        // name reloads the configured file.
        if (c.server != nullptr) c.server(nullptr);
        return 0;
      });
      break;
    case QAVP_CON_LOADCOMM:
      outcome.code = SnmpOnly(context, [](const ConsoleContext& c) {
        if (QAVP_LoadSNMPcommunityName() != 0) QAVP_UpdateMonitorNodeCommunity(c.anchor);
        return 0;
      });
      break;
    case QAVP_CON_LOADNAME:
      outcome.code = SnmpOnly(context, [](const ConsoleContext& c) {
        if (QAVP_LoadSNMPNetworkName() != 0) QAVP_UpdateMonitorNetworkSymbolicName(c.anchor);
        return 0;
      });
      break;
    case QAVP_CON_LOADLIST:
      if (anchor->DPtype != QAVP_DP_SNMP) {
        outcome.code = 10;
        break;
      }
      if (auto load = QAVP_RuntimeServicesTable().LoadSNMPManagedNodeList; load != nullptr)
        outcome.code =
            load(anchor, command.hasParameter ? command.parameter.c_str() : nullptr) == 0 ? 60 : 0;
      else
        outcome.code = 60;
      break;
    default:
      QAVENGINE_ERROR(actions_trace, "***** Invalid console command <%s> ignored\n",
                      command.word.c_str());
      outcome.code = 1;
      break;
  }
  return outcome;
}

}  // namespace qavengine
