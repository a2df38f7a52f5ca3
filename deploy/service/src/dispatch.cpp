// Task dispatch: checks a deploy request, runs the synchronous commands on the sampling
// thread and queues the others for the executor.
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "qfn/ras1.h"
#include "qpl/msn.h"
#include "qpl/util.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

TASK_RC Refuse(TaskQueueElem* task, TASK_RC code) {
  task->setRetMsgId(getMsgId(code));
  task->setRetMsgParm(QPL::String());
  return code;
}

TASK_RC requiredParameterOk(const char* name, const QPL::String& value, TaskQueueElem* task,
                            TASK_RC code, TASK_RC missing) {
  RAS1_DECLARE("QPL");
  if (value.length() > 0) return code;
  RAS1_TRACE(RAS1_ERROR, "%s No [%s] specified, it is a required parameter",
             Narrow(getMsgId(missing)).c_str(), name);
  return Refuse(task, missing);
}

// A value that would reach a path or a command line must have its plain form; a refused
// value answers like a missing one.
TASK_RC AcceptableValue(const char* name, const std::string& value,
                        bool (*check)(const std::string&), TaskQueueElem* task, TASK_RC code,
                        TASK_RC refused) {
  RAS1_DECLARE("QPL");
  if (code != TASK_SUCCESS || value.empty() || check(value)) return code;
  RAS1_TRACE(RAS1_ERROR, "%s Value of [%s] refused: it is not of the form the parameter takes",
             Narrow(getMsgId(refused)).c_str(), name);
  return Refuse(task, refused);
}

bool IsSafeMsnText(const std::string& msn) { return QPL::IsSafeMsn(msn); }

bool IsMetafileAgent(const QPL::String& product) {
  QPL::String lower(product);
  lower.toLower();
  return lower == "av";
}

TASK_RC NotForMetafileAgent(TaskQueueElem* task, const QPL::String& command) {
  RAS1_DECLARE("QPL");
  RAS1_TRACE(RAS1_ERROR, "%s Command [%s] is not a supported command for ZJ", "QPL1006E",
             Narrow(command).c_str());
  task->setRetMsgId(QPL::String("QPL1006E"));
  task->setRetMsgParm(command);
  return TASK_NOT_SUPPORTED;
}

// The instance a start or stop acts on: the target itself when a start names it as the
// instance, else the one the target names.
QPL::String InstanceOf(const TaskQueueElem& task, bool start) {
  if (start && task.getOptional() == "INSTANCE") return task.getTargetMsn();
  return getInstanceName(task.getProduct(), task.getTargetMsn());
}

// Commands that run or read what lies in the depot.
bool UsesDepot(const QPL::String& command, bool metafileAgent) {
  return command == "INSTALL" || command == "UNINSTALL" || command == "COMPLETE_INSTALL" ||
         (command == "SETCONFIG" && metafileAgent);
}

// A depot that another user could write to or owns refuses every command that uses it.
TASK_RC TrustedDepot(TaskQueueElem* task, TASK_RC code) {
  if (code != TASK_SUCCESS || DepotIsTrusted(AgentDepot())) return code;
  task->setRetMsgId(getMsgId(TASK_NO_DEPOT));
  task->setRetMsgParm(QPL::String(AgentDepot().c_str()));
  return TASK_NO_DEPOT;
}

}  // namespace

TASK_RC runTask(TaskQueueElem* task) {
  RAS1_DECLARE("QPL");
  const QPL::String command = task->getCommand();
  TASK_RC code = TASK_SUCCESS;
  code = requiredParameterOk("COMMAND", command, task, code, TASK_NO_COMMAND);
  code = requiredParameterOk("TRANSID", task->getTransId(), task, code, TASK_NO_TRANSID);
  if (code == TASK_SUCCESS && !isSupportedTask(command)) {
    RAS1_TRACE(RAS1_ERROR, "%s Command [%s] is not a supported command", "QPL1006E",
               Narrow(command).c_str());
    task->setRetMsgId(QPL::String("QPL1006E"));
    task->setRetMsgParm(command);
    getSupportedTasks();
    code = TASK_NOT_SUPPORTED;
  }
  if (code != TASK_SUCCESS) {
    task->ReturnStatus(code);
    return code;
  }
  RAS1_TRACE(RAS1_DETAIL, "Going to run command %s", Narrow(command).c_str());
  const QPL::String product = task->getProduct();
  const bool metafileAgent = IsMetafileAgent(product);
  bool queue = false;
  if (command == "START" || command == "STOP" || command == "RESTART") {
    code = requiredParameterOk("PRODUCT", product, task, code, TASK_NO_PRODUCT);
    queue = true;
  } else if (command == "INSTALL") {
    code = requiredParameterOk("PRODUCT", product, task, code, TASK_NO_PRODUCT);
    code = requiredParameterOk("VERSION", task->getVersion(), task, code, TASK_NO_VERSION);
    code = requiredParameterOk("CONTEXT", task->getContext(), task, code, TASK_NO_CONTEXT);
    queue = true;
  } else if (command == "UNINSTALL") {
    code = requiredParameterOk("PRODUCT", product, task, code, TASK_NO_PRODUCT);
    code = requiredParameterOk("CONTEXT", task->getContext(), task, code, TASK_NO_CONTEXT);
    queue = true;
  } else if (command == "SETCONFIG") {
    if (!metafileAgent) {
      code = requiredParameterOk("PRODUCT", product, task, code, TASK_NO_PRODUCT);
      code = requiredParameterOk("CONTEXT", task->getContext(), task, code, TASK_NO_CONTEXT);
    }
    queue = true;
  } else if (command == "REMOVEINSTANCE") {
    if (metafileAgent) {
      code = NotForMetafileAgent(task, command);
    } else {
      code = requiredParameterOk("PRODUCT", product, task, code, TASK_NO_PRODUCT);
      code = requiredParameterOk("TARGETMSN", task->getTargetMsn(), task, code, TASK_NO_TARGETMSN);
      queue = true;
    }
  } else if (command == "GETCONFIG") {
    code = requiredParameterOk("PRODUCT", product, task, code, TASK_NO_PRODUCT);
  }
  if (command != "COMPLETE_INSTALL") {
    code = AcceptableValue("PRODUCT", Narrow(product), IsProductCode, task, code, TASK_NO_PRODUCT);
    code = AcceptableValue("VERSION", Narrow(task->getVersion()), IsVersionText, task, code,
                           TASK_NO_VERSION);
    code = AcceptableValue("TARGETMSN", Narrow(task->getTargetMsn()), IsSafeMsnText, task, code,
                           TASK_NO_TARGETMSN);
  }
  if (UsesDepot(command, metafileAgent)) code = TrustedDepot(task, code);
  if (code == TASK_SUCCESS) {
    if (command == "COMPLETE_INSTALL") {
      code = completeInstallAfterRestart(task);
    } else if (command == "GETCONFIG") {
      code = getConfig(task);
    } else if (queue) {
      queueTask(*task);
    }
  }
  task->ReturnStatus(code);
  return code;
}

TASK_RC processAsyncTask(TaskQueueElem* task) {
  RAS1_DECLARE("QPL");
  const QPL::String command = task->getCommand();
  const QPL::String product = task->getProduct();
  // Checked again when the task runs: the depot may have changed while it waited.
  TASK_RC code = UsesDepot(command, IsMetafileAgent(product)) ? TrustedDepot(task, TASK_SUCCESS)
                                                              : TASK_SUCCESS;
  if (code != TASK_SUCCESS) {
    RAS1_TRACE(RAS1_DETAIL, "Return code is %d", static_cast<int>(code));
    return code;
  }
  if (command == "START") {
    code = launchProbe(product, InstanceOf(*task, true), task);
  } else if (command == "STOP") {
    code = haltProbe(product, InstanceOf(*task, false), task);
  } else if (command == "RESTART") {
    code = relaunchProbe(product, InstanceOf(*task, false), task);
  } else if (command == "INSTALL") {
    code = install(task);
  } else if (command == "UNINSTALL") {
    code = uninstall(task);
  } else if (command == "SETCONFIG") {
    code = IsMetafileAgent(product) ? setZjconfig(task) : setConfig(task);
  } else if (command == "REMOVEINSTANCE") {
    code = removeInstance(task);
  }
  RAS1_TRACE(RAS1_DETAIL, "Return code is %d", static_cast<int>(code));
  return code;
}

TASK_RC completeInstallAfterRestart(TaskQueueElem* task) {
  RAS1_DECLARE("QPL");
  std::this_thread::sleep_for(std::chrono::milliseconds(CompleteInstallPauseMs()));
  const std::string path = AgentDepot() + "rc.txt";
  char* buffer = nullptr;
  const int read = QPL::Util::readFile(path.c_str(), &buffer);
  const InstallResult result =
      ReadInstallResult(read == 0 ? (buffer != nullptr ? buffer : "") : nullptr, path);
  free(buffer);
  if (read != 0) RAS1_TRACE(RAS1_ERROR, "Unable to read rc.txt for install's return code");
  if (result.code != TASK_SUCCESS) {
    task->setRetMsgId(getMsgId(result.code));
    task->setRetMsgParm(QPL::String(result.parameter.c_str()));
  }
  return result.code;
}

}  // namespace qpl_service
