// The service manager's command-line parser: the whole-word and prefix options first, then
// the options by their first character, each row tried in its order.
#include "svcagents/command_line_info.h"

#include <cstring>

#include "svcbase/dialog_launchers.h"
#include "svcbase/method_trace.h"
#include "svccomponents/descriptor_file.h"

namespace svcagents {

namespace {

using svccomponents::SameText;
using svccomponents::UpperCase;

constexpr int32_t kNoAction = 0;

bool StartsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

std::string From(const std::string& text, size_t at) {
  return at < text.size() ? text.substr(at) : std::string();
}

std::string LowerCase(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The product code of an option of `letters` letters, upper-cased.
std::string ProductCode(const std::string& text, size_t letters) {
  return UpperCase(From(text, letters).substr(0, 3));
}

std::string InstanceText(const std::string& text, size_t at, bool primaryAsWritten) {
  std::string instance = UpperCase(From(text, at));
  return primaryAsWritten && instance == "PRIMARY" ? std::string("Primary") : instance;
}

}  // namespace

CQvrCommandLineInfo::CQvrCommandLineInfo(svcbase::CQvrConfigApp& app) : app_(app) {}

void CQvrCommandLineInfo::Record(int32_t action, const std::string& argument) {
  actions.push_back(action);
  arguments.push_back(argument);
  actionArguments.push_back(current_);
}

void CQvrCommandLineInfo::RecordSplit(int32_t action, const std::string& pieces) {
  if (pieces.empty()) {
    Record(action, std::string());
    return;
  }
  const std::string upper = UpperCase(pieces);
  size_t start = 0;
  for (;;) {
    size_t bar = upper.find('|', start);
    Record(action, upper.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos || bar + 1 == upper.size()) break;
    start = bar + 1;
  }
}

bool CQvrCommandLineInfo::ParseParam(const std::string& text, bool flag, bool /*last*/) {
  unknown_ = !flag;
  if (!flag) return false;
  // The warehouse user and password are traced by their letter alone.
  const bool maybeSecret = warehouseFlag && !text.empty() && (text[0] == 'u' || text[0] == 'p');
  svcbase::MethodTrace trace("CQvrCommandLineInfo::ParseParam",
                             maybeSecret ? text.substr(0, 1) : text);
  if (text == "pA") {
    Record(kStopAllServices, "");
  } else if (text == "dD") {
    Record(24, "");
  } else if (text == "dDNS") {
    Record(25, "");
  } else if (StartsWith(text, "dSN")) {
    Record(28, "");
    if (text.size() > 3) portalServerArgument = LowerCase(text.substr(3));
  } else if (StartsWith(text, "dS")) {
    Record(27, "");
    if (text.size() > 2) portalServerArgument = LowerCase(text.substr(2));
  } else if (text == "mS") {
    Record(31, "");
  } else if (text == "rS") {
    Record(29, "");
  } else if (StartsWith(text, "is")) {
    supportRequest = true;
    supportRequestKind = 35;
    if (text.size() > 2) {
      supportProductCodes.push_back(UpperCase(text.substr(2)));
      supportRequestKind = 36;
    }
  } else if (text == "dC") {
    Record(26, "");
  } else if (text == "dN") {
    Record(32, "");
  } else if (text == "dA") {
    Record(33, "");
  } else if (StartsWith(text, "fm") || StartsWith(text, "fb")) {
    RecordSplit(text[1] == 'm' ? 18 : 19, text.substr(2));
  } else if (StartsWith(text, "vd")) {
    vdText = text.substr(2);
  } else if (StartsWith(text, "bd")) {
    std::string directory = text.substr(2);
    if (!directory.empty() && directory[0] == '"') {
      directory.erase(0, 1);
      if (!directory.empty() && directory.back() == '"') directory.pop_back();
    }
    app_.BackupDirectory = directory;
  } else {
    bool secret = false;
    ParseFirstCharacter(text, &secret);
    return secret;
  }
  return false;
}

void CQvrCommandLineInfo::ParseFirstCharacter(const std::string& text, bool* secret) {
  const std::string rest = From(text, 1);
  const char first = text.empty() ? '\0' : text[0];
  // "ci" and "mi" with a parameter file: PC, "~", file, "~", instance.
  auto fileAndInstance = [this, &text](int32_t action) {
    size_t firstTilde = text.find('~');
    size_t lastTilde = text.rfind('~');
    Record(action, ProductCode(text, 2));
    fileText = lastTilde > firstTilde ? text.substr(firstTilde + 1, lastTilde - firstTilde - 1)
                                      : std::string();
    instanceText = UpperCase(text.substr(lastTilde + 1));
  };
  auto tildeAtSixth = [&text] { return text.size() > 5 && text[5] == '~'; };
  switch (first) {
    case 'k':
      Record(37, UpperCase(rest));
      return;
    case 'c':
      if (StartsWith(text, "ci")) {
        if (tildeAtSixth()) {
          fileAndInstance(kConfigureInstanceFromFile);
        } else {
          Record(kConfigureInstance, ProductCode(text, 2));
          instanceText = InstanceText(text, 5, false);
          if (ProductCode(text, 2) == "QYS") warehouseFlag = true;
        }
      } else if (StartsWith(text, "cm")) {
        Record(44, ProductCode(text, 2));
      } else if (SameText(text, "cdQWD")) {
        Record(48, "");
      } else if (text.size() > 4) {
        Record(12, ProductCode(text, 1));
        fileText = text.substr(4);
      } else {
        const std::string code = ProductCode(text, 1);
        Record(code == "QYS" ? kConfigureWarehouse : kConfigureAgent, code);
        if (code == "QYS") warehouseFlag = true;
      }
      return;
    case 'r':
      if (StartsWith(text, "ri")) {
        if (tildeAtSixth()) {
          size_t lastTilde = text.rfind('~');
          Record(23, ProductCode(text, 2));
          instanceText = lastTilde > 6 ? UpperCase(text.substr(6, lastTilde - 6)) : std::string();
          instancePosition = static_cast<int>(lastTilde + 1);  // where the options begin
        } else if (text.size() > 5) {
          Record(21, ProductCode(text, 2));
          instanceText = InstanceText(text, 5, false);
        }
      } else if (text.size() == 4) {
        Record(20, ProductCode(text, 1));
        if (ProductCode(text, 1) == "QYS") warehouseFlag = true;
      } else if (text.size() > 4) {
        Record(22, ProductCode(text, 1));
        reconfigurationOptions.push_back(text);
        if (ProductCode(text, 1) == "QYS") warehouseFlag = true;
      }
      return;
    case 'e':
    case 'f':
      RecordSplit(first == 'e' ? 16 : 17, rest);
      return;
    case 'm':
      if (StartsWith(text, "mi")) {
        if (tildeAtSixth()) {
          fileAndInstance(11);
        } else {
          Record(10, ProductCode(text, 2));
          instanceText = InstanceText(text, 5, false);
        }
      } else if (text.size() > 4) {
        Record(15, ProductCode(text, 1));
        fileText = text.substr(4);
      } else {
        Record(14, ProductCode(text, 1));
      }
      return;
    case 'n':
      Record(kSilentMode, "");
      if (!rest.empty()) silentText = rest;
      return;
    case 's':
      if (StartsWith(text, "si")) {
        Record(kStartInstance, ProductCode(text, 2));
        instanceText = InstanceText(text, 5, true);
      } else {
        Record(kStartAgent, UpperCase(rest));
      }
      return;
    case 't':
      tText = rest;
      return;
    case 'g':
      if (StartsWith(text, "gi")) {
        Record(5, ProductCode(text, 2));
        instanceText = From(text, 5);
      } else {
        Record(4, UpperCase(rest));
      }
      return;
    case 'p':
    case 'u':
      if (warehouseFlag) {
        (first == 'p' ? warehousePassword : warehouseUser) = rest;
        *secret = true;
      } else if (text.size() > 1 && text[1] == 'i') {
        Record(first == 'p' ? 7 : 42, ProductCode(text, 2));
        instanceText = InstanceText(text, 5, first == 'p');
      } else {
        Record(first == 'p' ? 6 : 41, UpperCase(rest));
      }
      return;
    case 'R':
      Record(47, "");
      return;
    case 'L':
      lText = rest;
      return;
    case 'x':
      Record(38, "");
      return;
    case 'A':
      Record(39, "");
      return;
    case 'w':
      Record(kCreateInstance, ProductCode(text, 1));
      instanceText = InstanceText(text, 4, false);
      return;
    case 'z':
      Record(45, ProductCode(text, 1));
      fileText = From(text, 4);
      return;
    default:
      break;
  }
  if (text == "CALLPOINTMSGSTOP") {
    app_.callPointMessageStop = true;
  } else if (text == "NOSERVICE") {
    app_.servicePreserve = true;
  } else if (text == "?") {
    Record(kHelp, "");
    svcbase::DialogRequest request;  // no parent window
    app_.dialogs.Run(svcbase::DialogLaunchers::kCmdLineHelpDialog, request);
  } else {
    unknown_ = true;
  }
}

void CQvrCommandLineInfo::ParseCommandLine(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    char* argument = argv[i];
    bool flag = argument[0] == '-' || argument[0] == '/';
    current_ = i;
    bool secret = ParseParam(flag ? argument + 1 : argument, flag, i + 1 == argc);
    current_ = -1;
    if (unknown_) unknownArguments.push_back(i);
    // The letter stays; the value's bytes are zeroed where the process list reads them.
    if (!secret) continue;
    std::memset(argument + 2, 0, std::strlen(argument + 2));
    wipedArguments.push_back(i);
  }
}

}  // namespace svcagents
