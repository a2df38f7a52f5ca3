#include "qysware/exporter_agent.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "qfn/bss1.h"
#include "qfn/path.h"
#include "qfn/pfm1.h"
#include "qfn/ras1.h"
#include "qgn/agent_main.h"
#include "qgn/node.h"
#include "qgn/remote_manager.h"
#include "qgn/request.h"
#include "qys/parameters.h"
#include "qys/settings.h"
#include "qysdb/db_exporter.h"
#include "qysware/self_statistics.h"
#include "qysware/self_tables.h"

namespace {

constexpr size_t kCommandBuffer = 8192;  // one statement and its NUL
constexpr size_t kPathLimit = 260;
constexpr int kStorage = 3;
constexpr int kAbend = 4;
constexpr int kFileNotFound = 77;

const char* const kAffinities[] = {"00000000000000000000G0000000000000000000000",
                                   "0000000000000000000000000000000000000000400",
                                   "VUZ_FEAT_INTERNATIONALIZATION", "VUZ_FEAT_JW_PARITY", "VUZ_V2"};

int32_t g_agentGate = 0;
std::unique_ptr<JQExporterAgent> g_agent;

void InitAgentOnce(void*) {
  RAS1_DECLARE("QYS");
  if (TheGlobalParms == nullptr) initGlobalParms(nullptr);
  if (TheGlobalParms == nullptr || !TheGlobalParms->isAgentMode()) return;
  g_agent.reset(new (std::nothrow) JQExporterAgent());
  if (g_agent && g_agent->startThread() != 0) {
    RAS1_TRACE(RAS1_ERROR, "Unable to start the agent thread");
    g_agent.reset();
  }
}

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// The first 8191 bytes of a regular file, or false.
bool ReadStatementFile(const std::string& path, std::string* statement) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  std::string text;
  if (regular) {
    text.resize(kCommandBuffer - 1);
    size_t used = 0;
    while (used < text.size()) {
      ssize_t n = read(fd, text.data() + used, text.size() - used);
      if (n <= 0) break;
      used += static_cast<size_t>(n);
    }
    text.resize(used);
  }
  close(fd);
  if (!regular) return false;
  // The statement ends at its first NUL, as the command buffer holds it.
  *statement = text.substr(0, std::strlen(text.c_str()));
  return true;
}

// Runs the statement through a database exporter of its own: the first failing status.
int RunStatement(const std::string& statement) {
  std::unique_ptr<JQExporterParameters> parameters(new (std::nothrow) JQExporterParameters());
  if (!parameters) return kStorage;
  std::unique_ptr<JQDBExporter> exporter(new (std::nothrow) JQDBExporter(parameters.get()));
  if (!exporter) return kStorage;
  JQXCode status = exporter->initInstance();
  if (status == 0) {
    status = exporter->startSession();
    if (status == 0) {
      status = exporter->execDirect(statement.c_str());
      if (status != 0) {
        if (auto* statistics = dynamic_cast<RevOduZud*>(TheSelfStatistics))
          statistics->showLastError();
      }
      exporter->endSession();
    }
  }
  return static_cast<int>(status);
}

int RunCommand(VexoAutomationCapsule* capsule, std::string* message) {
  JQTakeAction action = ParseTakeAction(capsule->Command());
  std::string statement = action.statement;
  if (strcasecmp(action.verb.c_str(), "SQLFILE") == 0) {
    std::string path;
    const char* directory = BSS1_GetEnv("SQLLIB", nullptr);
    if (!SqlFilePath(directory, action.argument, &path) || !ReadStatementFile(path, &statement)) {
      *message = "SQL file \"" + path + "\" not found";
      return kFileNotFound;
    }
  }
  int result = RunStatement(statement);
  if (result != 0) {
    if (auto* statistics = dynamic_cast<RevOduZud*>(TheSelfStatistics)) {
      std::string last = statistics->getLastErrorMsg();
      if (!last.empty()) *message = last;
    }
  }
  return result;
}

}  // namespace

JQTakeAction ParseTakeAction(std::string_view command) {
  JQTakeAction action;
  size_t colon = command.find(':');
  std::string_view text = colon == std::string_view::npos ? command : command.substr(colon + 1);
  text = text.substr(0, kCommandBuffer - 1);
  action.statement.assign(text);
  size_t at = 0;
  auto word = [&](std::string* out) {
    while (at < text.size() && IsSpace(text[at])) ++at;
    size_t start = at;
    while (at < text.size() && !IsSpace(text[at])) ++at;
    out->assign(text.substr(start, at - start));
  };
  word(&action.verb);
  word(&action.argument);
  return action;
}

bool SqlFilePath(const char* directory, std::string_view name, std::string* path) {
  std::string text = directory != nullptr ? directory : ".\\";
  if (text.empty() || (text.back() != '\\' && text.back() != '/')) text += '\\';
  text.append(name);
  *path = qfn::NativePath(text);
  // A command names a file in the SQL directory, nothing beside or above it.
  bool plain = !name.empty() && name.find_first_of("/\\") == std::string_view::npos &&
               name.find("..") == std::string_view::npos;
  return plain && text.size() <= kPathLimit;
}

JQExporterAgent::JQExporterAgent() : JQRPCListenTask(nullptr, nullptr) {}

void JQExporterAgent::run() {
  char version[9] = {};
  Novem_SetVersionUsingProduct("YS", version, sizeof version);
  Novem_RegisterAgentLoader(&LoadAgents);
  Novem_SetNodeType("Warehouse");
  for (const char* affinity : kAffinities) Novem_SetAffinity(affinity);
  Novem_RegisterCommandCallback("YS", &processNovemCommand);
  if (TheGlobalParms != nullptr) TheGlobalParms->setNodeName(Novem_GetOriginnode());
  static char program[] = "qysxport.exe";
  char* argv[] = {program, nullptr};
  qgnmain(1, argv);
  std::lock_guard<std::mutex> guard(ended_.mutex);
  ended_.ended = true;
  ended_.condition.notify_all();
}

int JQExporterAgent::stopListenTask() {
  Novem_Shutdown(1);
  std::unique_lock<std::mutex> guard(ended_.mutex);
  ended_.condition.wait_for(guard, std::chrono::minutes(2), [this] { return ended_.ended; });
  return 0;
}

int initAgent() {
  BSS1_InitializeOnce(&g_agentGate, &InitAgentOnce, nullptr, __FILE__, __LINE__);
  return 0;
}

int termAgent() {
  if (g_agent) {
    g_agent->stopListenTask();
    g_agent.reset();
  }
  return 0;
}

uint32_t LoadAgents() {
  for (uint32_t (*load)() : {&LoadQYSWORKQAgent, &LoadQYSLOADSTAgent, &LoadQYSLASTERRAgent,
                             &LoadQYSCONFAgent, &LoadQYSDBINFOAgent, &LoadQYSNODELSTAgent,
                             &LoadQYSRGADLSTAgent, &LoadQYSSRVLSTAgent, &LoadQYSRPCSAgent})
    load();
  return 0;
}

long processNovemCommand(VexoAutomationCapsule* capsule) {
  RAS1_DECLARE("QYS");
  std::string message;
  int result = 0;
  uint32_t fault = PFM1_Run([&] {
    try {
      result = RunCommand(capsule, &message);
    } catch (const std::bad_alloc&) {
      result = kStorage;
    }
  });
  if (fault != 0) {
    RAS1_TRACE(RAS1_ERROR, "Abend detected");
    result = kAbend;
    message = "Internal error processing request";
  }
  if (!message.empty()) capsule->SetMessage(message.data());
  capsule->SetResults(result);
  capsule->Request()->FinishedAutomationCommand(capsule);
  return result;
}
