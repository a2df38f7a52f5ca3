// The batch start, stop and unconfiguration of products and agent instances.
#include "svcshell/batch_services.h"

#include <functional>
#include <vector>

#include "svcbase/component_hooks.h"
#include "svcbase/help_server.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"
#include "svcshell/batch_configure.h"

namespace svcshell {

namespace {

using svcbase::ComponentView;
using svccomponents::SameText;

// Drops the directory and upper-cases the rest, so that names can be compared by position whatever
// their case on disk.
std::string UpperName(const std::string& path) { return svccomponents::UpperCase(BareName(path)); }

// The upper-cased descriptor name is the code's three letters and, from its eighth
// character, the instance's descriptor ending.
bool NamesInstance(const std::string& upperName, const std::string& code,
                   const std::string& instance, bool withCase) {
  // With code "QXA" and instance "PROD", "QXAENV_PROD.INI" matches: the head is "QXA" and the text
  // from index 7 is "PROD.INI". Names of seven characters or fewer have no instance part.
  if (upperName.size() <= 7) return false;
  const std::string head = upperName.substr(0, 3);
  const std::string tail = upperName.substr(7);
  // The name is already in upper case, so an exact comparison succeeds only if code and instance
  // are given in upper case too.
  if (withCase) return head == code && tail == instance + ".INI";
  return SameText(head, code) && SameText(tail, instance + ".INI");
}

// Built anew for each operation from the server and agent directories together, so the views
// reflect the state at the time of the call.
std::vector<ComponentView> FullList(const svcbase::CQvrConfigApp& app) {
  std::vector<ComponentView> list;
  svcbase::BuildComponentList(FullDirectorySet(app.directories), &list);
  return list;
}

// The result line of a start or a stop: through the instance operation's trace, or a line
// of its own followed by an empty one.
bool Report(bool done, const char* success, const char* failure, const ComponentView& component,
            const svcbase::MethodTrace* trace) {
  // Passes done through unchanged, so that Start and Stop can log and return in one step. A null
  // trace selects the plain log with an empty line after the entry.
  const std::string line = (done ? success : failure) + component.description;
  if (trace != nullptr)
    trace->Log(line);
  else
    svcbase::LogWrite(line + "\n\n");
  return done;
}

bool Start(ComponentView& component, bool wait, const svcbase::MethodTrace* trace) {
  return Report(svcbase::StartService(component, wait),
                "Started Agent:", "Failed to Start Agent:", component, trace);
}

bool Stop(ComponentView& component, const svcbase::MethodTrace* trace) {
  return Report(svcbase::StopService(component),
                "Stopped Agent:", "Failed to Stop Agent:", component, trace);
}

// Shared by both unconfigure operations, which differ only in the matches test. There is no early
// exit: every matching component is handled, and the log tells unconfigured, not configured and
// not found apart.
void Unconfigure(const svcbase::CQvrConfigApp& app, const char* operation,
                 const std::string& productCode,
                 const std::function<bool(const svccomponents::CServiceConfigObject&)>& matches) {
  svcbase::MethodTrace trace(operation, productCode);
  svccomponents::CServiceConfigArray list(ProgramConstructors());
  // The server directory is scanned for QHB alone; other codes are looked for in the agent
  // directories. The chosen set is a temporary that the loop keeps alive until it ends.
  for (const svcbase::ListDirectory& directory : SameText(productCode, "QHB")
                                                     ? ServerDirectorySet(app.directories)
                                                     : AgentDirectorySet(app.directories))
    list.BuildArray(directory.directory, directory.scanServers, true);
  bool found = false;
  for (size_t i = 0; i < list.size(); ++i) {
    svccomponents::CServiceConfigObject& component = list[i];
    if (!matches(component)) continue;
    found = true;
    // Only a component with a service is unconfigured; one without is reported and left as it is.
    if (component.HasService()) {
      component.UnconfigureInstance();
      svcbase::LogWrite("Unconfigured product:" + component.GetDescription() + "\n\n");
    } else {
      svcbase::LogWrite("Product:" + component.GetDescription() + " was not configured.\n\n");
    }
  }
  if (!found) svcbase::LogWrite("Product not found\n");
}

}  // namespace

// Acts on every component that matches by code or by descriptor name, not just on the first. The
// result is false when nothing matches.
bool StartStopProduct(const svcbase::CQvrConfigApp& app, const std::string& productCode, bool start,
                      bool wait) {
  std::vector<ComponentView> list = FullList(app);
  bool result = false;
  for (ComponentView& component : list) {
    if (!SameText(component.productCode, productCode) &&
        !SameText(BareName(component.iniFile), productCode + ".ini"))
      continue;
    // For XRY only the component whose task is "Primary" is started or stopped here; its other
    // instances are passed over.
    if (productCode == "XRY" && component.task != "Primary") continue;
    if (start) {
      bool prerequisite = true;
      // The portal server depends on the help server, which therefore has to be started before it.
      // The portal is started even if that fails, but the outcome is kept for the result.
      if (component.productCode == "QPS")
        prerequisite = svcbase::StartHelpServerForPortal(&component, list, wait);
      // A failed start leaves the result as it was. A portal that starts without its help server
      // gives false, since prerequisite is then what gets recorded.
      if (Start(component, wait, nullptr)) result = prerequisite;
      continue;
    }
    // Asked before the stop, with the whole list at hand, because other components may still need
    // the help server. A refusal skips this component and the loop goes on.
    const bool allowed = svcbase::CanStopHelpServer(component, list, app.silentMode, nullptr);
    if (!allowed) {
      svcbase::LogWrite("Agent cannot be stopped:" + component.description + "\n\n");
      continue;
    }
    if (Stop(component, nullptr)) {
      result = true;
      // Tied to a stop that succeeded, and to QDY alone.
      if (component.productCode == "QDY") app.PostStopEHS();
    }
  }
  return result;
}

// Starts or stops each descriptor that names the instance, ignoring case. The result is true as
// soon as one of them succeeds.
bool LaunchProbeInstance(const svcbase::CQvrConfigApp& app, const std::string& productCode,
                         const std::string& instance, bool start, bool wait) {
  svcbase::MethodTrace trace("CQvrConfigApp::LaunchProbeInstance");
  trace.Log("for agentcode: " + productCode);
  trace.Log(std::string("Agent ") + (start ? "START" : "STOP") + " requested");
  std::vector<ComponentView> list = FullList(app);
  trace.Log("Searching for Agent(" + productCode + ") Instance(" + instance + ")");
  bool result = false;
  for (ComponentView& component : list) {
    const std::string name = UpperName(component.iniFile);
    const bool instanceMatch = NamesInstance(name, productCode, instance, false);
    // "Primary" stands for the descriptor without an instance part: "QXAENV.INI" has its dot at
    // index 6, while "QXAENV_PROD.INI" has an underscore there and is left out. The size test must
    // come before name[6] is read.
    const bool primaryMatch = !instanceMatch && instance == "Primary" && name.size() > 6 &&
                              SameText(name.substr(0, 3), productCode) && name[6] == '.';
    if (!instanceMatch && !primaryMatch) continue;
    if (start) {
      // The call is the left operand of ||, so it runs for each match even when an earlier one has
      // already succeeded.
      result = Start(component, wait, &trace) || result;
    } else {
      if (instanceMatch) trace.Log("calling StopService");
      result = Stop(component, &trace) || result;
    }
  }
  trace.SetExitText(result ? "TRUE" : "FALSE");
  return result;
}

// Compares the product code alone, so all components with that code are unconfigured, instances
// included.
void UnconfigureProduct(const svcbase::CQvrConfigApp& app, const std::string& productCode) {
  Unconfigure(app, "CQvrConfigApp::UnconfigureProduct", productCode,
              [&](const svccomponents::CServiceConfigObject& component) {
                return SameText(component.GetProductCode(), productCode);
              });
}

// Matches by descriptor name with exact case, stricter than LaunchProbeInstance: "prod" starts an
// instance there but finds none here, where "PROD" is needed.
void UnconfigureProductInstance(const svcbase::CQvrConfigApp& app, const std::string& productCode,
                                const std::string& instance) {
  Unconfigure(app, "CQvrConfigApp::UnconfigureProductInstance", productCode,
              [&](const svccomponents::CServiceConfigObject& component) {
                return NamesInstance(UpperName(component.GetINIFile()), productCode, instance,
                                     true);
              });
}

}  // namespace svcshell
