// The proxy as a monitoring agent: the agent framework's main routine on a thread of its
// own, the nine self-monitoring tables, the node type "Warehouse" and the take-action
// commands with the prefix "YS", which run SQL statements against the warehouse.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "qys/rpc_address.h"

class VexoAutomationCapsule;

class JQExporterAgent : public JQRPCListenTask {
 public:
  JQExporterAgent();
  ~JQExporterAgent() override = default;
  // Identifies the agent to the framework and runs it until it shuts down.
  void run() override;
  // Shuts the framework down and waits (at most two minutes) for run to return; 0.
  int stopListenTask() override;

 private:
  struct Ended {
    std::mutex mutex;
    std::condition_variable condition;
    bool ended = false;
  } ended_;
};

// Once per process; in agent mode starts the agent's thread. 0.
int initAgent();
// Stops and deletes the agent when there is one; 0.
int termAgent();
// The framework's agent loader: the nine tables in their order; 0.
uint32_t LoadAgents();
// The take-action callback of the prefix "YS".
long processNovemCommand(VexoAutomationCapsule* capsule);

// A take-action text as the command reads it: the text after its first ":" (all of it
// without one), and its first two words.
struct JQTakeAction {
  std::string statement;
  std::string verb;
  std::string argument;
};
JQTakeAction ParseTakeAction(std::string_view command);

// The file an SQLFILE command names: the directory (SQLLIB, or the current one) with a
// separator, then the name, in native form. False when the name is not a plain file name
// (a separator or "..") or the path is longer than 260 bytes; *path then holds the text
// as built, for the message.
bool SqlFilePath(const char* directory, std::string_view name, std::string* path);
