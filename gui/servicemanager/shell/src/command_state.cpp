/*
 * Decides which menu and toolbar commands are available for the rows selected in the services
 * list. The path has three steps: FactsOf reduces a component to plain flags, ComputeCommandFlags
 * combines the flags of the selection into what could be done, and CommandStateOf joins that with
 * the situation of the program, such as a running operation or the user's rights. The last two
 * work on plain values and touch no component, so the rules can be followed without a service.
 * Within the rules the order counts, because later steps overwrite flags set by earlier ones.
 */
#include "svcshell/command_state.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "svcagents/java_app_object.h"
#include "svcshell/services_rows.h"

namespace svcshell {

namespace {

// The products whose templates make several instances at once.
constexpr const char* kMultiInstanceProducts[] = {"XRY"};

// The character goes through unsigned char because toupper is undefined for negative values, which
// a plain char above 127 can be.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

}  // namespace

// Takes a snapshot of one component. The flags do not follow later changes, so they have to be
// taken again after a start, a stop or a configuration.
RowFacts FactsOf(const svccomponents::CServiceConfigObject& component) {
  RowFacts facts;
  facts.serviceBased = component.IsServiceComponent();
  facts.configured = component.HasService();
  facts.started = component.IsStarted();
  facts.malvo = component.IsMalvoServer();
  facts.portal = IsQPS(component);
  facts.javaRuntime = HasJavaRuntimeFile(component);
  facts.templateInstance = component.IsInstance();
  // A Java application made as an instance of a template: its task names the instance.
  if (auto* application = dynamic_cast<const svcagents::CJavaAppObject*>(&component))
    facts.instanceMark =
        application->IsInstanceObject() && !application->InstanceNameOfTask().empty();
  facts.inactive = component.IsInactive();
  // Needs facts.malvo from above: a monitoring server is never offered a new instance, even if its
  // component supports them.
  facts.canCreateInstance = component.SupportsInstances() && !facts.malvo;
  // Upper-cased because the loop below compares exactly; entries in the product table must be in
  // upper case as well.
  const std::string code = Upper(component.GetProductCode());
  for (const char* product : kMultiInstanceProducts)
    facts.multiInstanceProduct = facts.multiInstanceProduct || code == product;
  facts.startupParms = component.HasStartParameters();
  facts.standaloneOnly = component.IsStandAloneOnly();
  facts.ss = component.IsSS();
  facts.noC = component.IsNoC();
  facts.removable = component.CanRemoveInstance();
  facts.qzjOrQdy = IsQZJ(component) || IsQDY(component);
  facts.qjn = IsQJN(component);
  facts.qnb = IsQNB(component);
  facts.qeb = IsQEB(component);
  return facts;
}

namespace {

// Only clears, so it has to run after the flags have been set. Start, stop, startup change, browse
// and the instance commands are left as they are.
void ClearForSS(CommandFlags& f) {
  f.configure = f.unconfigure = f.editEnv = f.editVariables = f.trace = f.reconfigure = false;
  f.editEventConfig = f.editEventMapping = false;
}

// Sets the general flags first and then lets the special cases correct them, so the blocks must
// keep their order.
void OneServiceRow(const RowFacts& c, CommandFlags& f) {
  // An instance made from a template can always be removed; one known only by its task name must
  // not be inactive.
  f.removeInstance = c.templateInstance || (c.instanceMark && !c.inactive);
  if (c.canCreateInstance) {
    f.createInstance = true;
    f.multiInstance = c.multiInstanceProduct;
  }
  f.malvoSelected = c.malvo;
  f.portalSelected = c.portal;
  f.configureJava = c.javaRuntime;
  if (c.configured) {
    f.reconfigure = f.unconfigure = f.trace = f.browse = f.changeStartup = true;
    f.editEnv = f.editVariables = f.editEventConfig = f.editEventMapping = true;
    // Start and stop exclude each other for a single row, and a row that is not configured gets
    // neither from this block.
    if (c.started)
      f.stop = true;
    else
      f.start = true;
    f.startupParms = c.startupParms;
  } else {
    f.configure = true;
    // The advanced configuration is for agents; the monitoring server has just the plain one.
    f.configureAdvanced = !c.malvo;
  }
  if (c.standaloneOnly) {
    f.configureAdvanced = false;
    // Undoes the reconfigure set above for configured rows, except for QZJ and QDY, which keep it.
    if (!c.qzjOrQdy) f.reconfigure = false;
  }
  if (c.ss) ClearForSS(f);
  // Comes after ClearForSS, so for QJN the flags cleared there are switched on again.
  if (c.qzjOrQdy) {
    f.trace = f.editVariables = f.editEnv = f.editEventConfig = f.editEventMapping = false;
  } else if (c.qjn) {
    // Holds whether or not the row is configured. An unconfigured QJN got configure from the block
    // above; it loses that here and gets reconfigure and start in its place.
    f.start = f.reconfigure = f.editVariables = f.trace = f.browse = f.editEnv = true;
    f.editEventConfig = f.editEventMapping = true;
    f.configure = f.configureAdvanced = false;
  } else if (c.qnb) {
    f.trace = false;
  }
}

// For a Java application that is no service: it can be started but has no stop, and there is no
// startup type to change.
void OneJavaApplication(const RowFacts& c, CommandFlags& f) {
  f.configureJava = f.configureJavaApp = true;
  // Only QEB has a configuration of its own, so only it gets configure or reconfigure, depending
  // on its state.
  if (c.qeb) {
    f.browse = true;
    if (c.configured)
      f.reconfigure = true;
    else
      f.configure = true;
  }
  // Takes back the about flag that ComputeCommandFlags sets for every selection.
  f.configureAdvanced = f.about = false;
  f.start = f.editVariables = f.trace = f.editEnv = true;
  if (c.canCreateInstance) {
    f.createInstance = true;
    f.multiInstance = c.multiInstanceProduct;
  }
  f.removeInstance = c.instanceMark;
}

// Collects what is true of at least one row and then derives the flags from that. Commands that
// only make sense for one row, such as those for instances, stay off.
void SeveralRows(const std::vector<RowFacts>& selected, CommandFlags& f) {
  bool malvo = false, configured = false, started = false, stopped = false;
  bool unconfiguredOrRemovable = false, noC = false, ss = false;
  for (const RowFacts& c : selected) {
    malvo = malvo || c.malvo;
    if (c.configured) {
      configured = true;
      started = started || c.started;
      stopped = stopped || !c.started;
    }
    // Marks a row that rules out a common reconfigure: one not yet configured, or a removable
    // instance. The server does not count as removable here because the malvo flag already covers
    // it.
    if (!c.configured || (c.removable && !c.malvo)) unconfiguredOrRemovable = true;
    noC = noC || c.noC;
    ss = ss || c.ss;
  }
  if (configured) {
    // Both can be on together: with one row running and one stopped, start and stop are both
    // offered.
    f.stop = started;
    f.start = stopped;
    f.changeStartup = f.unconfigure = true;
    // Reconfigure needs every row configured, none removable and no server among them; one row
    // with noC still turns it off.
    if (!unconfiguredOrRemovable && !malvo) f.reconfigure = !noC;
  }
  // Configure needs a selection without any configured row. One configured and one unconfigured
  // agent therefore get neither configure nor reconfigure, though start or stop and unconfigure
  // remain.
  if (!configured && !malvo && unconfiguredOrRemovable) {
    f.configure = true;
    f.configureAdvanced = !noC;
  }
  // One such row is enough to clear the flags for the whole selection.
  if (ss) ClearForSS(f);
}

}  // namespace

// Network interface and mode switch do not depend on a row and are set before the empty selection
// returns. A single row that is neither a service nor a Java application gets just about in
// addition.
CommandFlags ComputeCommandFlags(const std::vector<RowFacts>& selected) {
  CommandFlags f;
  f.networkInterface = true;
  f.modeSwitch = true;
  if (selected.empty()) return f;
  f.about = true;
  if (selected.size() > 1) {
    SeveralRows(selected, f);
    return f;
  }
  const RowFacts& c = selected.front();
  if (c.serviceBased)
    OneServiceRow(c, f);
  else if (c.javaRuntime)
    OneJavaApplication(c, f);
  return f;
}

// Combines the flags with the context: f says what the selection allows, x what the program and
// the user allow at the moment. Changing a service needs idle and administrator rights, while
// starting and stopping is open to power users too.
std::optional<CommandUi> CommandStateOf(int command, const CommandFlags& f,
                                        const CommandContext& x) {
  const bool idle = !x.busy;
  const bool admin = x.administrators;
  const bool adminOrPower = x.administrators || x.powerUsers;
  CommandUi ui;
  switch (command) {
    case kCmdConfigure:
      ui.enabled = f.configure && idle && admin;
      // The server and the portal take the plain text; other selections get the one that speaks of
      // defaults, including an empty selection, where the command is disabled.
      ui.text = f.malvoSelected || f.portalSelected ? kConfigureText : kConfigureDefaultsText;
      break;
    case kCmdConfigureAdvanced:
      ui.enabled = x.notStandalone && f.configureAdvanced && idle && admin;
      break;
    case kCmdSetDefaults:
      ui.enabled = x.notStandalone;
      // Depends on the mode alone, so it stays available during an operation and without a
      // selection.
      break;
    case kCmdUnconfigure:
      ui.enabled = f.unconfigure && idle && admin;
      break;
    case kCmdChangeStartup:
      ui.enabled = f.changeStartup && idle && admin;
      break;
    case kCmdStart:
      ui.enabled = f.start && idle && adminOrPower;
      break;
    case kCmdStop:
    case kCmdRecycle:
      // Recycle shares the rule of stop, since it needs a running service to begin with.
      ui.enabled = f.stop && idle && adminOrPower;
      break;
    case kCmdEditTrace:
      ui.enabled = f.trace && idle;
      break;
    case kCmdBrowse:
      // Does not ask for idle: browsing, like about below, remains possible while an operation
      // runs.
      ui.enabled = f.browse;
      break;
    case kCmdAbout:
      ui.enabled = f.about;
      break;
    case kCmdAddSupport:
    case kCmdRemoveSupport:
      ui.enabled = adminOrPower;
      break;
    case kCmdReconfigure:
      ui.enabled = f.reconfigure && idle && admin;
      break;
    case kCmdCreateInstance:
      ui.enabled = f.createInstance && idle;
      break;
    case kCmdMultiInstance:
      ui.enabled = f.multiInstance && idle;
      break;
    case kCmdRemoveInstance:
      ui.enabled = f.removeInstance && idle;
      break;
    case kCmdStartupParms:
      ui.enabled = f.startupParms && idle;
      break;
    case kCmdEditEnv:
      ui.enabled = f.editEnv && idle;
      break;
    case kCmdEditVariables:
      ui.enabled = f.editVariables && idle;
      break;
    case kCmdViewTraceLog:
      // QNB is named separately because OneServiceRow switches its trace flag off, and its log
      // should still be viewable.
      ui.enabled = x.anySelected && idle && (x.firstIsQNB || f.trace);
      break;
    case kCmdEditEventConfig:
      ui.enabled = f.editEventConfig && idle;
      break;
    case kCmdEditEventMapping:
      ui.enabled = f.editEventMapping && idle;
      break;
    case kCmdConfigureJava:
      ui.enabled = f.configureJava && idle;
      break;
    case kCmdConfigureJavaApp:
      ui.enabled = f.configureJavaApp && idle;
      break;
    case kCmdSetNetworkInterface:
      ui.enabled = f.networkInterface && idle;
      break;
    case kCmdModeSwitch:
      ui.enabled = f.modeSwitch && idle;
      // The check mark shows the current mode and is set even while the command is disabled.
      ui.checked = x.notStandalone;
      break;
    case kCmdRefresh:
      ui.enabled = idle;
      break;
    default:
      // Tells the caller that the command is not governed here, which is different from a disabled
      // command.
      return std::nullopt;
  }
  return ui;
}

// Names each command that has a case in CommandStateOf. The two must be kept in step: a command
// added only there would be missing for whoever walks this list, and one added only here would
// yield no state.
const std::vector<int>& StateCommands() {
  static const std::vector<int> commands = {kCmdConfigure,
                                            kCmdSetDefaults,
                                            kCmdUnconfigure,
                                            kCmdConfigureAdvanced,
                                            kCmdChangeStartup,
                                            kCmdEditTrace,
                                            kCmdStop,
                                            kCmdStart,
                                            kCmdAbout,
                                            kCmdAddSupport,
                                            kCmdSetNetworkInterface,
                                            kCmdBrowse,
                                            kCmdReconfigure,
                                            kCmdCreateInstance,
                                            kCmdRemoveInstance,
                                            kCmdRefresh,
                                            kCmdModeSwitch,
                                            kCmdRecycle,
                                            kCmdStartupParms,
                                            kCmdEditEnv,
                                            kCmdViewTraceLog,
                                            kCmdEditVariables,
                                            kCmdConfigureJavaApp,
                                            kCmdRemoveSupport,
                                            kCmdEditEventConfig,
                                            kCmdEditEventMapping,
                                            kCmdConfigureJava,
                                            kCmdMultiInstance};
  return commands;
}

}  // namespace svcshell
