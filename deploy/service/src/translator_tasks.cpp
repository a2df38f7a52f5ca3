// SETCONFIG, REMOVEINSTANCE and GETCONFIG through the two-way translator, and the
// translator's lookup of the instance a managed system name names. The translator runs
// without a command interpreter; a configuration stream reaches it on standard input only.
#include <string>

#include "qfn/ras1.h"
#include "qpl/util.h"
#include "service_internal.h"

namespace qpl_service {
namespace {

// What is kept of each of the translator's output streams; a translator that writes more
// is ended and counts as not waited for.
constexpr size_t kTranslatorOutputCap = size_t(1) << 20;

enum class Switch { kPut, kRemove, kGet };

const char* SwitchText(Switch mode) {
  switch (mode) {
    case Switch::kPut:
      return " -p ";
    case Switch::kRemove:
      return " -r ";
    case Switch::kGet:
      return " -g ";
  }
  return " -g ";
}

std::string TranslatorCommandLine(const std::string& translator, const char* switchText,
                                  const std::string& msn, const std::string& product) {
  std::string line = CommandArgument(translator) + switchText;
  if (!msn.empty()) line += CommandArgument(msn);
  return line + " -pc " + CommandArgument(product);
}

void SetFailure(TaskQueueElem* task, TASK_RC code, const std::string& parameters) {
  task->setRetMsgId(getMsgId(code));
  task->setRetMsgParm(QPL::String(parameters.c_str()));
}

TASK_RC RunTranslatorTask(TaskQueueElem* task, Switch mode) {
  RAS1_DECLARE("QPL");
  TASK_RC code = TASK_SUCCESS;
  const std::string command = Narrow(task->getCommand());
  const std::string product = Narrow(task->getProduct());
  QPL::String translator;
  if (!getTwoWayTranslator(translator)) {
    code = TASK_NO_TRANSLATOR;
    RAS1_TRACE(RAS1_ERROR, "%s No two-way translator found for product code [%s]", "QPL1007E",
               product.c_str());
    SetFailure(task, code, command + "," + product);
    RAS1_TRACE(RAS1_DETAIL, "Return code is %d", static_cast<int>(code));
    return code;
  }
  const std::string line = TranslatorCommandLine(Narrow(translator), SwitchText(mode),
                                                 Narrow(task->getTargetMsn()), product);
  // The stream may carry passwords: it goes on standard input, never on the command line.
  const QPL::String input = mode == Switch::kGet ? QPL::String() : task->getContext();
  int exitCode = 0;
  QPL::String out, err;
  if (!QPL::Util::runCommandEnv(QPL::String(line.c_str()), nullptr, exitCode, out, err, input,
                                false, ShownSecret, kTranslatorOutputCap)) {
    code = TASK_TRANSLATOR_NOT_STARTED;
    RAS1_TRACE(RAS1_ERROR, "%s Failed to start two way translator using command [%s]", "QPL1009E",
               MaskedCommand(line).c_str());
    SetFailure(task, code, command + "," + product + "," + line);
  } else if (exitCode != 0) {
    code = TASK_TRANSLATOR_FAILED;
    std::string parameters = command + "," + product + "," + std::to_string(exitCode) + "," + line;
    if (mode == Switch::kPut) {
      const std::string shownErr = MaskedCommand(Narrow(err));
      RAS1_TRACE(RAS1_ERROR,
                 "%s Received bad return code [%d] from two-way translator command [%s], "
                 "STDERR=[%s]",
                 "QPL1008E", exitCode, MaskedCommand(line).c_str(), shownErr.c_str());
      parameters += "," + shownErr;
    } else {
      RAS1_TRACE(RAS1_ERROR,
                 "%s Received bad return code [%d] from two-way translator command [%s]",
                 "QPL1008E", exitCode, MaskedCommand(line).c_str());
    }
    SetFailure(task, code, parameters);
  } else if (mode == Switch::kGet) {
    // What the translator prints before the first block is no part of the configuration;
    // without a block the reply carries no configuration at all.
    const std::string output = Narrow(out);
    const size_t at = output.find("INSTANCE=");
    task->setContext(QPL::String(at == std::string::npos ? "" : output.substr(at).c_str()));
  }
  RAS1_TRACE(RAS1_DETAIL, "Return code is %d", static_cast<int>(code));
  return code;
}

std::string Trimmed(const std::string& text) {
  const char* blanks = " \t\r\n\f\v";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace
}  // namespace qpl_service

using qpl_service::Narrow;

TASK_RC setConfig(TaskQueueElem* task) {
  return qpl_service::RunTranslatorTask(task, qpl_service::Switch::kPut);
}

TASK_RC removeInstance(TaskQueueElem* task) {
  return qpl_service::RunTranslatorTask(task, qpl_service::Switch::kRemove);
}

TASK_RC getConfig(TaskQueueElem* task) {
  return qpl_service::RunTranslatorTask(task, qpl_service::Switch::kGet);
}

QPL::String getInstanceName(const QPL::String& product, const QPL::String& msn) {
  RAS1_DECLARE("QPL");
  std::string instance;
  if (msn.length() > 0) {
    if (product == "av") {
      instance = Narrow(getZjInstanceName(msn));
    } else {
      QPL::String translator;
      if (!getTwoWayTranslator(translator)) {
        RAS1_TRACE(RAS1_ERROR, "No two-way translator found for product code [%s]",
                   Narrow(product).c_str());
      } else {
        const std::string line = qpl_service::TranslatorCommandLine(Narrow(translator), " -i ",
                                                                    Narrow(msn), Narrow(product));
        int exitCode = 0;
        QPL::String out, err;
        if (!QPL::Util::runCommandEnv(QPL::String(line.c_str()), nullptr, exitCode, out, err,
                                      QPL::String(), false, qpl_service::ShownSecret,
                                      qpl_service::kTranslatorOutputCap)) {
          RAS1_TRACE(RAS1_ERROR, "Failed to start two way translator using command [%s]",
                     qpl_service::MaskedCommand(line).c_str());
        } else if (exitCode != 0) {
          RAS1_TRACE(RAS1_ERROR,
                     "Received bad return code [%d] from two-way translator command [%s]", exitCode,
                     qpl_service::MaskedCommand(line).c_str());
        } else {
          instance = Narrow(out);
        }
      }
    }
  }
  instance = qpl_service::Trimmed(instance);
  RAS1_TRACE(RAS1_DETAIL, "Returning instance [%s] for managed system name [%s]", instance.c_str(),
             Narrow(msn).c_str());
  return QPL::String(instance.c_str());
}
