// The services view's command rules as plain rules over the facts of the selected rows:
// which commands a selection enables, by the user's groups, the busy flag and the
// stand-alone mode, with Configure's text and the mode switch's check.
#include "svcshell/command_state.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace svcshell;

RowFacts Agent(bool configured, bool started = false) {
  RowFacts facts;
  facts.configured = configured;
  facts.started = started;
  return facts;
}

// The commands a selection enables in a context.
std::set<int> Enabled(const std::vector<RowFacts>& selected, const CommandContext& context) {
  const CommandFlags flags = ComputeCommandFlags(selected);
  std::set<int> enabled;
  for (int command : StateCommands()) {
    std::optional<CommandUi> ui = CommandStateOf(command, flags, context);
    EXPECT_TRUE(ui.has_value()) << command;
    if (ui && ui->enabled) enabled.insert(command);
  }
  return enabled;
}

CommandContext Administrator() {
  CommandContext context;
  context.administrators = true;
  context.notStandalone = true;
  return context;
}

const std::set<int> kWhateverIsSelected = {kCmdSetDefaults,   kCmdAddSupport,
                                           kCmdRemoveSupport, kCmdSetNetworkInterface,
                                           kCmdModeSwitch,    kCmdRefresh};

TEST(CommandRules, SelectionsEnableTheirCommandsForAnAdministratorWhileIdle) {
  RowFacts server = Agent(false);
  server.malvo = true;
  RowFacts ss = Agent(true);
  ss.ss = true;
  RowFacts portalAgent = Agent(true);
  portalAgent.qzjOrQdy = true;
  RowFacts java;
  java.serviceBased = false;
  java.javaRuntime = true;
  RowFacts noC = Agent(false);
  noC.noC = true;
  const std::set<int> configuredStopped = {
      kCmdAbout,         kCmdReconfigure,     kCmdUnconfigure,      kCmdEditTrace,
      kCmdViewTraceLog,  kCmdBrowse,          kCmdChangeStartup,    kCmdEditEnv,
      kCmdEditVariables, kCmdEditEventConfig, kCmdEditEventMapping, kCmdStart};
  std::set<int> started = configuredStopped;
  started.erase(kCmdStart);
  started.insert({kCmdStop, kCmdRecycle});
  const struct Case {
    const char* what;
    std::vector<RowFacts> selected;
    std::set<int> enabled;  // besides those of any selection
  } cases[] = {
      {"nothing selected", {}, {}},
      {"a configured, stopped agent", {Agent(true)}, configuredStopped},
      {"a started agent", {Agent(true, true)}, started},
      {"an unconfigured monitoring server: no Advanced", {server}, {kCmdAbout, kCmdConfigure}},
      {"an agent of [SS]: no configuration, trace or files",
       {ss},
       {kCmdAbout, kCmdBrowse, kCmdChangeStartup, kCmdStart}},
      {"QZJ or QDY: no trace, ENV, variables or event files",
       {portalAgent},
       {kCmdAbout, kCmdReconfigure, kCmdUnconfigure, kCmdBrowse, kCmdChangeStartup, kCmdStart}},
      {"a Java application: its own configuration, no About",
       {java},
       {kCmdConfigureJava, kCmdConfigureJavaApp, kCmdStart, kCmdEditVariables, kCmdEditTrace,
        kCmdEditEnv, kCmdViewTraceLog}},
      {"a started and a stopped agent: both Start and Stop",
       {Agent(true, true), Agent(true)},
       {kCmdAbout, kCmdStart, kCmdStop, kCmdRecycle, kCmdChangeStartup, kCmdUnconfigure,
        kCmdReconfigure}},
      {"two unconfigured agents, one of [NoC]: Configure without Advanced",
       {Agent(false), noC},
       {kCmdAbout, kCmdConfigure}},
      {"an unconfigured row beside a configured one: no Configure, no Reconfigure",
       {Agent(false), Agent(true)},
       {kCmdAbout, kCmdStart, kCmdChangeStartup, kCmdUnconfigure}},
  };
  for (const Case& c : cases) {
    CommandContext context = Administrator();
    context.anySelected = !c.selected.empty();
    std::set<int> expected = kWhateverIsSelected;
    expected.insert(c.enabled.begin(), c.enabled.end());
    EXPECT_EQ(Enabled(c.selected, context), expected) << c.what;
  }
}

// The same started agent for each user and while a request runs.
TEST(CommandRules, UsersBusyFlagAndStandaloneMode) {
  const std::vector<RowFacts> selected = {Agent(true, true)};
  const struct Case {
    const char* what;
    bool administrators, powerUsers, busy, notStandalone;
    std::set<int> enabled;
  } cases[] = {
      {"a power user: start and stop, no configuration",
       false,
       true,
       false,
       true,
       {kCmdAbout, kCmdStop, kCmdRecycle, kCmdEditTrace, kCmdViewTraceLog, kCmdBrowse, kCmdEditEnv,
        kCmdEditVariables, kCmdEditEventConfig, kCmdEditEventMapping, kCmdAddSupport,
        kCmdRemoveSupport, kCmdSetNetworkInterface, kCmdModeSwitch, kCmdRefresh, kCmdSetDefaults}},
      {"neither: no service and no support commands",
       false,
       false,
       false,
       true,
       {kCmdAbout, kCmdEditTrace, kCmdViewTraceLog, kCmdBrowse, kCmdEditEnv, kCmdEditVariables,
        kCmdEditEventConfig, kCmdEditEventMapping, kCmdSetNetworkInterface, kCmdModeSwitch,
        kCmdRefresh, kCmdSetDefaults}},
      {"busy: what reads or shows only",
       true,
       false,
       true,
       true,
       {kCmdAbout, kCmdBrowse, kCmdAddSupport, kCmdRemoveSupport, kCmdSetDefaults}},
      {"stand-alone: no defaults",
       true,
       false,
       false,
       false,
       {kCmdAbout, kCmdReconfigure, kCmdUnconfigure, kCmdEditTrace, kCmdViewTraceLog, kCmdBrowse,
        kCmdChangeStartup, kCmdEditEnv, kCmdEditVariables, kCmdEditEventConfig,
        kCmdEditEventMapping, kCmdStop, kCmdRecycle, kCmdAddSupport, kCmdRemoveSupport,
        kCmdSetNetworkInterface, kCmdModeSwitch, kCmdRefresh}},
  };
  for (const Case& c : cases) {
    CommandContext context;
    context.administrators = c.administrators;
    context.powerUsers = c.powerUsers;
    context.busy = c.busy;
    context.notStandalone = c.notStandalone;
    context.anySelected = true;
    EXPECT_EQ(Enabled(selected, context), c.enabled) << c.what;
  }
  // The mode switch is checked in monitoring-server mode only.
  const CommandFlags flags = ComputeCommandFlags(selected);
  CommandContext context = Administrator();
  EXPECT_EQ(CommandStateOf(kCmdModeSwitch, flags, context)->checked, std::optional<bool>(true));
  context.notStandalone = false;
  EXPECT_EQ(CommandStateOf(kCmdModeSwitch, flags, context)->checked, std::optional<bool>(false));
}

// Configure's text names the dialogs for a server, the defaults for an agent; the trace log
// of the message editor tool is viewed without trace parameters.
TEST(CommandRules, ConfiguresTextAndTheMessageEditorsTraceLog) {
  RowFacts server = Agent(false);
  server.malvo = true;
  const CommandContext context = Administrator();
  EXPECT_EQ(CommandStateOf(kCmdConfigure, ComputeCommandFlags({server}), context)->text,
            kConfigureText);
  EXPECT_EQ(CommandStateOf(kCmdConfigure, ComputeCommandFlags({Agent(false)}), context)->text,
            kConfigureDefaultsText);
  RowFacts editor = Agent(true);
  editor.qnb = true;
  CommandContext qnbFirst = context;
  qnbFirst.anySelected = true;
  const CommandFlags flags = ComputeCommandFlags({editor});
  EXPECT_FALSE(CommandStateOf(kCmdEditTrace, flags, qnbFirst)->enabled);
  qnbFirst.firstIsQNB = true;
  EXPECT_TRUE(CommandStateOf(kCmdViewTraceLog, flags, qnbFirst)->enabled);
  EXPECT_FALSE(CommandStateOf(32999, flags, qnbFirst).has_value()) << "not a command of the rules";
}

}  // namespace
