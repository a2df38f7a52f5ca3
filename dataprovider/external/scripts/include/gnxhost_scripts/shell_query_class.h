// Attribute groups whose rows come from a command: the <script> element of the agent
// definition and its query class. Every collection runs the command once with a
// time-out; each output line becomes one row, split into values by the separator
// characters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "gnxhost_commands/command_with_timeout.h"
#include "gnxhost_results/results_manager.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_ssh/ssh_connector.h"

namespace gnxhost {

class ShellQueryClass : public ResultsManager {
 public:
  // The object type the status table shows for script groups.
  static constexpr int32_t kObjectType = 5;
  // Collections are skipped while this many overrunning commands are still running.
  static constexpr int32_t kMaxOutstandingCommands = 10;
  // Size of the buffer one output line is read into.
  static constexpr int32_t kLineBufferSize = 10240;

  // The base query of a group. command, separator and name may be null.
  ShellQueryClass(const char* application, const char* group, const char* command,
                  const char* separator, const char* name, bool utf8_input, bool ssh);
  // The copy for one subnode: the raw command substituted from that subnode's
  // configuration, and an environment block with the subnode's variables.
  ShellQueryClass(const ShellQueryClass& parent, const char* subnode_key);
  ~ShellQueryClass() override;

  void printResults() override;
  ZJClientClass* subnodeCopy(const char* subnode_key, void* subnode_list) override;
  void internalCollectData(void* context) override;
  const char* getPerfObjectName() override { return name_.c_str(); }
  int32_t getPerfObjectStatus() override { return object_status_; }
  int32_t getPerfErrorCode() override { return error_code_; }

  const char* getClassName() const { return command_.c_str(); }
  bool getIsUTF8Input() const { return utf8_input_; }
  bool isSsh() const { return ssh_; }
  int32_t getTimeout() const { return timeout_seconds_; }
  const char* getEnvironmentBlock() const { return environment_block_.get(); }
  void setPerfObjectStatus(int32_t value);
  void setPerfErrorCode(int32_t value);
  // A local file to upload before remote runs; nothing happens without a connector.
  int32_t addCommandFile(const char* file_name);
  // Commands that ran into their time-out and are still listed.
  int32_t outstandingCommandCount() const;

  // Turns the output of a completed run into rows of the new result set; returns how many
  // rows were added. Lines are read until the first empty one.
  int32_t addRowsFromOutput(CommandWithTimeout& command);

 private:
  struct FreeBlock {
    void operator()(char* block) const { std::free(block); }
  };

  // The command line with ${NAME} references of the raw command resolved (for a subnode
  // when key is given) without changing its words.
  std::string substitutedCommand(const char* subnode_type, const char* subnode_key) const;
  // Remote commands: each value quoted for where it lands (outside quotes, within '...' or
  // within "..."), so that the remote shell takes it as text.
  std::string quotedValuesCommand(const char* subnode_type, const char* subnode_key) const;
  // The connector of the base query (no key) or of a subnode copy.
  void startSsh(const char* subnode_type = nullptr, const char* subnode_key = nullptr);

  std::string command_;
  std::string raw_command_;
  bool utf8_input_ = false;
  bool ssh_ = false;
  std::string name_;
  std::string separator_;
  int32_t object_status_ = 0;
  int32_t error_code_ = 0;
  int32_t timeout_seconds_ = 30;
  std::unique_ptr<CommandWithTimeoutList> outstanding_;
  std::unique_ptr<char, FreeBlock> environment_block_;
  // Shared with the remote commands still running, so that it outlives them. Null for a
  // group that asked for SSH and could not get it: ssh_failure_ says why.
  std::shared_ptr<SshConnector> connector_;
  int32_t ssh_failure_ = 0;
};

// Reads <script> elements with their <metric> and <File> children; registered under
// "script" when the program starts.
class ScriptXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  ScriptXMLConfigParser() : RegisteredXMLConfigParser("script") {}
  void startElement(const char* name, const StringHashtable& attributes) override;
  void endElement(const char* name) override;

 private:
  std::unique_ptr<ShellQueryClass> query_;  // the group being read
};

}  // namespace gnxhost
