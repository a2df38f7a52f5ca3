// The translator's command line.
#include "command_line.h"

#include <cstring>
#include <vector>

#include "qpl/string.h"
#include "qplprobe/config_files.h"

namespace qplrunner {

const char kUsageText[] =
    "Usage (where MSN is the Managed System Name):\n"
    "  -p <MSN> -pc <PC>  #Sets the config for the given instance. <MSN> can be left\n"
    "                     #blank for a single instance agent, or when creating a new\n"
    "                     #agent instance\n"
    "  -g <MSN> -pc <PC>  #Gets the config for the given instance. <MSN> can be\n"
    "                     #empty for single instance or default instance.\n"
    "  -r <MSN> -pc <PC>  #Removes the configuration for the given agent instance\n"
    "  -i <MSN> -pc <PC>  #Returns the agent's instance name from the given MSN.\n"
    "                     #This can be used to start/stop agent instances. Agents\n"
    "                     #that do not support multiple instances return nothing.\n";

namespace {

bool IsProduct(const std::string& text) { return QPL::IsProductCode(QPL::String(text.c_str())); }

}  // namespace

bool HasSwitchShape(int argc, const char* const* argv) {
  if (argc < 3 || argc > 5) return false;
  const char* first = argv[1];
  return (std::strlen(first) == 2 && first[0] == '-') || std::strcmp(first, "-setMalvo") == 0;
}

std::optional<Request> ReadRequest(int argc, const char* const* argv, char* unknown_switch) {
  *unknown_switch = 0;
  std::vector<std::string> rest(argv + 2, argv + argc);
  Request request;
  char letter = argv[1][1];
  if (std::strcmp(argv[1], "-setMalvo") == 0) {
    if (rest.size() != 1 || !IsProduct(rest[0])) return std::nullopt;
    request.mode = Mode::kSetMalvo;
    request.product = rest[0];
    return request;
  }
  if (std::strlen(argv[1]) != 2) return std::nullopt;
  switch (letter) {
    case 'g':
      request.mode = Mode::kGet;
      break;
    case 'p':
      request.mode = Mode::kPut;
      break;
    case 'r':
      request.mode = Mode::kRemove;
      break;
    case 'i':
      request.mode = Mode::kInstance;
      break;
    default:
      *unknown_switch = letter;
      return std::nullopt;
  }
  bool msn_optional = request.mode == Mode::kGet || request.mode == Mode::kPut;
  if (rest.size() == 3) {
    request.msn = rest[0];
  } else if (!(rest.size() == 2 && msn_optional)) {
    return std::nullopt;
  }
  if (rest[rest.size() - 2] != "-pc" || !IsProduct(rest.back())) return std::nullopt;
  request.product = rest.back();
  return request;
}

std::optional<std::string> InstanceOfMsn(const std::string& msn) {
  size_t first = msn.find(':');
  if (!IsSafeMsn(msn) || first == std::string::npos || first + 1 == msn.size()) return std::nullopt;
  std::string instance =
      msn.find(':', first + 1) == std::string::npos ? std::string() : msn.substr(0, first);
  if (!QPL::IsInstanceName(QPL::String(instance.c_str()))) return std::nullopt;
  return instance;
}

}  // namespace qplrunner
