// Starting, stopping and restarting one agent instance through the installer tools'
// command-line program.
#include <atomic>
#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qpl/util.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

// The installer tool names an agent by its component code: this prefix and the product.
constexpr char kComponentPrefix[] = "q";
constexpr char kProbeTool[] = "Batch/qvrcli";

std::atomic<int> g_probePauseMs{10000};
std::atomic<int> g_completeInstallPauseMs{10000};
std::atomic<int> g_restartReportPauseMs{5000};

bool PlainWord(const std::string& text) {
  for (char c : text)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-' && c != ':' &&
        c != '/')
      return false;
  return !text.empty();
}

// A value stays one argument of the command line whatever it holds.
std::string Word(const std::string& text) { return PlainWord(text) ? text : qfn::ShellQuote(text); }

std::string ProbeCommandLine(const char* action, const std::string& product,
                             const std::string& instance) {
  std::string home =
      InstallationHome() != nullptr ? qfn::NativePath(InstallationHome()) : std::string();
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  const std::string tool =
      qfn::NativePath(home + "/" + QPL::kInstallerDirectory + "/" + kProbeTool);
  std::string line = Word(tool) + "  ";
  const std::string act = action;
  line += act == "START" ? "-launchprobe" : act == "STOP" ? "-haltprobe" : "-relaunchprobe";
  line += " -a" + Word(kComponentPrefix + product);
  if (!instance.empty())
    line += " -i" + Word(instance);
  else if (product == "av")
    line += " -iPrimary";
  return line;
}

TASK_RC starthaltProbe(const char* action, const QPL::String& product, const QPL::String& instance,
                       TaskQueueElem* task) {
  RAS1_DECLARE("QPL");
  RAS1_TRACE(RAS1_DETAIL, "Attempting to [%s] product code [%s] instance [%s]", action,
             Narrow(product).c_str(), Narrow(instance).c_str());
  const std::string line = ProbeCommandLine(action, Narrow(product), Narrow(instance));
  int exitCode = 0;
  QPL::String out, err;
  TASK_RC code = TASK_SUCCESS;
  if (!QPL::Util::runCommandEnv(QPL::String(line.c_str()), nullptr, exitCode, out, err,
                                QPL::String(), false)) {
    code = TASK_PROBE_NOT_STARTED;
    RAS1_TRACE(RAS1_ERROR, "%s Failed to start command [%s]", "QPL1025E",
               MaskedCommand(line).c_str());
  } else if (exitCode != 0) {
    code = TASK_PROBE_FAILED;
    RAS1_TRACE(RAS1_ERROR, "%s Bad return code from start/stop command [%s]", "QPL1024E",
               MaskedCommand(line).c_str());
  }
  if (code != TASK_SUCCESS && task != nullptr) {
    task->setRetMsgId(getMsgId(code));
    task->setRetMsgParm(QPL::String(line.c_str()));
  }
  RAS1_TRACE(RAS1_DETAIL, "Sleeping for 10 Seconds !!!");
  std::this_thread::sleep_for(std::chrono::milliseconds(g_probePauseMs.load()));
  RAS1_TRACE(RAS1_DETAIL, "Exit with return code [%d]", static_cast<int>(code));
  return code;
}

}  // namespace

int ProbePauseMs() { return g_probePauseMs.load(); }
int CompleteInstallPauseMs() { return g_completeInstallPauseMs.load(); }
int RestartReportPauseMs() { return g_restartReportPauseMs.load(); }

}  // namespace qpl_service

void SetDeployWaitsForTest(int probePauseMs, int completeInstallPauseMs, int restartReportPauseMs) {
  qpl_service::g_probePauseMs = probePauseMs;
  qpl_service::g_completeInstallPauseMs = completeInstallPauseMs;
  qpl_service::g_restartReportPauseMs = restartReportPauseMs;
}

TASK_RC launchProbe(const QPL::String& product, const QPL::String& instance, TaskQueueElem* task) {
  return qpl_service::starthaltProbe("START", product, instance, task);
}

TASK_RC haltProbe(const QPL::String& product, const QPL::String& instance, TaskQueueElem* task) {
  return qpl_service::starthaltProbe("STOP", product, instance, task);
}

TASK_RC relaunchProbe(const QPL::String& product, const QPL::String& instance,
                      TaskQueueElem* task) {
  qpl_service::starthaltProbe("STOP", product, instance, task);
  return qpl_service::starthaltProbe("START", product, instance, task);
}
