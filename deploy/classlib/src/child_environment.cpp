// The environment block of a child process (see child_environment.h).
#include "child_environment.h"

#include <ctime>

#include "qfn/bss1.h"
#include "qfn/environment.h"
#include "qpl/hash_maps.h"
#include "qpl/process.h"
#include "qpl/util.h"
#include "trace.h"

namespace QPL::detail {
namespace {

String Lower(const String& text) {
  String lower(text);
  lower.toLower();
  return lower;
}

// The caller's environment (the merged one, with values given at run time); a search
// path without the agents' directory gets the product's directories in front.
void CallerEnvironment(StrStrMap& variables) {
  QPL_TRACE_DECLARE();
  for (const std::string& text : qfn::MergedEnvironment()) {
    size_t equals = text.find('=', 1);  // a name may itself start with "="
    if (equals == std::string::npos) continue;
    String name(text.substr(0, equals).c_str());
    String value(text.substr(equals + 1).c_str());
    String home;
    // Without a known install home the product's directories would be relative entries
    // searched from whatever directory the child runs in: the search path stays as it is.
    if (Lower(name) == "path" && Lower(value).find(String(u"mudarn6"), 0) == String::NPOS &&
        Util::getQuendalHomeDir(home)) {
      RAS1_TRACE(RAS1_DETAIL, "MUDARN6 not found in path, adding it and InstallMovanta\n");
      String path = home;
      path.append(String(kAgentsDirectory)).append(u':').append(home);
      path.append(String(kInstallerDirectory)).append(u':').append(value);
      value = path;
    }
    variables.put(name, value);
  }
}

// The child's trace goes to a log of its own below the agents' directory.
void TraceSettings(StrStrMap& variables) {
  QPL_TRACE_DECLARE();
  const char* settings = BSS1_GetEnv("QFN_RAS1", nullptr);
  if (!settings || !*settings) return;
  String home;
  if (!Util::getQuendalHomeDir(home)) {
    RAS1_TRACE(RAS1_ERROR, "Disabling RAS1 for child process\n");
    variables.put(String(u"QFN_RAS1"), String());
    return;
  }
  std::string logs = std::string(static_cast<const char*>(home.c_str())) + kAgentsDirectory + "/logs";
  Process::pruneLogs(logs.c_str(), "qplproc_ras1", 10);
  std::string log = logs + "/qplproc_ras1_" + std::to_string(static_cast<long long>(std::time(nullptr))) + ".log";
  std::string child(settings);
  child = child.substr(0, child.find("^>"));
  RAS1_TRACE(RAS1_DETAIL, "Sending child process RAS1 tracing to %s\n", log.c_str());
  variables.put(String(u"QFN_RAS1_LOG"), String(("\"" + log + "\"").c_str()));
  variables.put(String(u"QFN_RAS1"), String(child.c_str()));
}

}  // namespace

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& overrides) {
  StrStrMap variables;
  CallerEnvironment(variables);
  for (const std::string& entry : overrides) {
    size_t equals = entry.find('=');
    std::string name = entry.substr(0, equals);
    std::string value = equals == std::string::npos ? std::string() : entry.substr(equals + 1);
    variables.put(String(name.c_str()), String(value.c_str()));
  }
  TraceSettings(variables);

  // Names starting with "=" first, in reverse key order, then the rest in key order.
  Array<String> names = variables.getKeys();
  std::vector<std::string> block, hidden;
  for (unsigned int i = 0; i < names.getSize(); ++i) {
    String value;
    variables.get(names[i], value);
    std::string entry = std::string(static_cast<const char*>(names[i].c_str())) + "=" +
                        static_cast<const char*>(value.c_str());
    (entry[0] == '=' ? hidden : block).push_back(entry);
  }
  block.insert(block.begin(), hidden.rbegin(), hidden.rend());
  return block;
}

}  // namespace QPL::detail
