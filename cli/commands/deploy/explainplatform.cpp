// explainplatform: describes one system type, the configuration parameters an agent product
// accepts on one host platform in one depot version, from its deployment descriptor. Reads
// the local depot only; sends nothing and needs no logon; finishes in its first call.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "qclcore/step.h"
#include "qclcore/table_output.h"
#include "qfn/ras1.h"
#include "qplcli/deploy_util.h"
#include "qplcli/resource_type.h"

namespace {

constexpr const char* kUsage = "qclsystemsUsg.xml";

struct Options {
  const char* type = nullptr;
  const char* platform = nullptr;
  const char* version = nullptr;
};

// From the third word to the last but one; the value is the next word, which is itself
// looked at again; the last occurrence wins.
Options ReadOptions(int argc, char** argv) {
  static const qcl::OptionName kType{"-t", "--type"};
  static const qcl::OptionName kPlatform{"-p", "--platform"};
  static const qcl::OptionName kVersion{"-v", "--version"};
  Options options;
  for (int i = 2; i < argc - 1; ++i) {
    if (qcl::IsOption(argv[i], kType))
      options.type = argv[i + 1];
    else if (qcl::IsOption(argv[i], kPlatform))
      options.platform = argv[i + 1];
    else if (qcl::IsOption(argv[i], kVersion))
      options.version = argv[i + 1];
  }
  return options;
}

bool IsOsAgent(std::string code) {
  for (char& c : code)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (code.size() == 3 && code[0] == 'q') code = code.substr(1);
  std::string list = qplcli::kOsAgentCodes;
  for (char& c : list)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return !code.empty() && list.find(code) != std::string::npos;
}

std::string Narrow(const QPL::String& text) { return static_cast<const char*>(text.c_str()); }

// The allowed values, each in double quotes, ", " between them; kept whole at any length.
std::string AllowedValues(const QPL::ResourceParameter& parameter) {
  QPL::Array<QPL::String> values = parameter.getRestrictedValues();
  std::string cell;
  for (unsigned int i = 0; i < values.getSize(); ++i) {
    if (i > 0) cell += ", ";
    cell += "\"" + Narrow(values[i]) + "\"";
  }
  return cell;
}

// 0 printed (or nothing to print), 8 when the table could not be printed.
int PrintParameters(const QPL::ResourceType& type) {
  std::vector<std::string> cells;
  for (int i = 0; i < type.getParameterCount(); ++i) {
    const QPL::ResourceParameter& parameter = *type.getParameter(i);
    cells.push_back(Narrow(parameter.getName()));
    cells.push_back(parameter.isRequired() ? "Y" : "N");
    cells.push_back(AllowedValues(parameter));
    cells.push_back(Narrow(parameter.getDescription()));
  }
  if (cells.empty()) return 0;
  std::vector<char*> values;
  for (std::string& cell : cells) values.push_back(cell.data());
  char labels[4][5] = {"004U", "005U", "007U", "006U"};
  char* labelIds[] = {labels[0], labels[1], labels[2], labels[3]};
  return vOutputResourceData(labelIds, kUsage, type.getParameterCount(), 4, values.data(), 0) == 0
             ? 0
             : 8;
}

void TraceFailure(const char* kind, const QPL::ResourceTypeException& failure) {
  RAS1_DECLARE("QCL");
  RAS1_TRACE(RAS1_ERROR, "ERROR %s - [%s]\n", kind, Narrow(failure.getMessage()).c_str());
}

// The lookup and the table; the message request for a failure in *message.
int Describe(const Options& options, std::string* message) {
  const std::string type = options.type, platform = options.platform;
  const bool versioned = options.version != nullptr;
  const std::string version = versioned ? options.version : "";
  try {
    QPL::ResourceType resource(QPL::String(type.c_str()), QPL::String(platform.c_str()),
                               QPL::String(version.c_str()));
    return PrintParameters(resource);
  } catch (const QPL::ProductNotFoundException& e) {
    TraceFailure("QPL::ProductNotFoundException", e);
    *message = qcl::MessageRequest("005E", 'S', {type});
  } catch (const QPL::HostTypeNotFoundException& e) {
    TraceFailure("QPL::HostTypeNotFoundException", e);
    *message = qcl::MessageRequest("006E", 'S', {platform, type});
  } catch (const QPL::VersionNotFoundException& e) {
    TraceFailure("QPL::VersionNotFoundException", e);
    *message = versioned ? qcl::MessageRequest("008E", 'S', {version, platform, type})
                         : qcl::MessageRequest("007E", 'S', {platform, type});
  } catch (const QPL::ResourceTypeException& e) {
    TraceFailure("QPL::ResourceTypeException", e);
    *message = versioned ? qcl::MessageRequest("010E", 'S', {version, platform, type})
                         : qcl::MessageRequest("009E", 'S', {platform, type});
    return 7;
  }
  return 9;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int explainplatform(int argc, char** argv,
                                                                      char** request,
                                                                      const char* /*response*/,
                                                                      int /*status*/, int* issued,
                                                                      char* processed, char* send) {
  (*request)[0] = '\0';
  if (*issued != 0) return 0;
  const Options options = ReadOptions(argc, argv);
  if (!options.type) return qcl::Finish(request, processed, "001E@S", 1);
  if (!options.platform) return qcl::Finish(request, processed, "003E@S", 1);
  std::string message;
  int result;
  if (IsOsAgent(options.type)) {
    message = qcl::MessageRequest("011E", 'S', {options.type});
    result = 6;
  } else {
    result = Describe(options, &message);
  }
  qcl::Finish(request, processed, message, result);
  *send = 'Y';
  return result;
}
