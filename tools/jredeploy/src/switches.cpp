#include <strings.h>

#include "jredeploy/deploy.h"

namespace jredeploy {

namespace {

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::char_traits<char>::length(prefix)) == 0;
}

}  // namespace

Switches ReadSwitches(const std::vector<std::string>& arguments, const MethodTrace& trace) {
  Switches switches;
  for (const std::string& argument : arguments) {
    std::string text = argument;
    if (!text.empty() && (text[0] == '-' || text[0] == '/')) text.erase(0, 1);
    if (StartsWithIgnoringCase(text, "f1")) {
      switches.responseFile = text.substr(2);
    } else if (StartsWithIgnoringCase(text, "f2")) {
      switches.trueLog = text.substr(2);
    } else if (strcasecmp(text.c_str(), "s") == 0 || strcasecmp(text.c_str(), "SMS") == 0) {
    } else if (StartsWithIgnoringCase(text, "verbose")) {
      trace.Write("verbose switch found");
    } else {
      trace.Writef("Switch %s is unknown.", text.c_str());
      if (switches.unknown.empty()) switches.unknown = argument;
    }
  }
  return switches;
}

}  // namespace jredeploy
