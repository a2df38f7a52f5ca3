// The service manager's command line: every option recorded, in order, as batch actions
// with their arguments, and the fields and application flags some options set. The parser
// records and does not check: the operations that use its texts check them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "svcagents/agent_object.h"
#include "svcbase/config_app.h"

namespace svcagents {

// The batch actions the options record.
enum CommandLineAction : int32_t {
  kStopAllServices = 1,
  kStartInstance = 2,
  kStartAgent = 3,
  kConfigureAgent = 8,
  kConfigureInstance = 9,
  kConfigureInstanceFromFile = 13,
  kHelp = 34,
  kSilentMode = 40,
  kCreateInstance = 43,
  kConfigureWarehouse = 46,
};

class CQvrCommandLineInfo {
 public:
  // The backup directory and the call-point stop and service-preserve switches are set
  // on the application object.
  explicit CQvrCommandLineInfo(svcbase::CQvrConfigApp& app = svcbase::TheConfigApp());

  // One argument: flag when it began with "-" or "/", text the rest. Arguments that are
  // no flags are ignored. True when the text was the warehouse user or password, which
  // the caller then overwrites wherever it shows the argument.
  bool ParseParam(const std::string& text, bool flag, bool last);
  // Every argument after the program's name through ParseParam; the warehouse user's and
  // password's text in argv is overwritten, so that the process list no longer shows it,
  // and the argument's index noted in wipedArguments.
  void ParseCommandLine(int argc, char** argv);

  std::vector<int32_t> actions;
  std::vector<std::string> arguments;  // parallel to actions
  // Parallel to actions: the index in argv of the argument that recorded each (-1 for one
  // given to ParseParam alone).
  std::vector<int> actionArguments;
  // The indices in argv of the arguments that are no option of the program: no dash or
  // slash, or a text no row of the options takes.
  std::vector<int> unknownArguments;
  std::string lText;
  std::string tText;
  std::string portalServerArgument;
  std::vector<std::string> reconfigurationOptions;
  std::string vdText;
  std::string fileText;
  std::string instanceText;
  int instancePosition = 0;  // -ri with "~": the index of the options after the last "~"
  bool supportRequest = false;
  int supportRequestKind = 0;
  std::vector<std::string> supportProductCodes;
  bool warehouseFlag = false;
  WipedText warehouseUser;
  WipedText warehousePassword;
  // The indices in argv whose text after the flag and its letter was a warehouse value.
  std::vector<int> wipedArguments;
  std::string silentText;

 private:
  void Record(int32_t action, const std::string& argument);
  void RecordSplit(int32_t action, const std::string& pieces);
  void ParseFirstCharacter(const std::string& text, bool* secret);

  svcbase::CQvrConfigApp& app_;
  int current_ = -1;      // the argument ParseCommandLine hands ParseParam
  bool unknown_ = false;  // the last argument was no option
};

}  // namespace svcagents
