// QPL::ConfigParser: stream text, the product configuration file, and what the
// configuration program reports.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "config_program.h"
#include "qpl/util.h"
#include "qplprobe/config_files.h"
#include "qplprobe/config_stream.h"
#include "qplprobe/descriptor_builder.h"
#include "trace.h"

namespace QPL {
namespace {

constexpr int kNotRun = -1221;

std::string Narrow(const String& text) { return static_cast<const char*>(text.c_str()); }

const std::set<std::string>& ConnectionKeys() {
  static const std::set<std::string> keys = {
      "MALVOCONNECT",       "NETWORKPROTOCOL",      "COMMENT",   "HOSTNAME",   "FIREWALL",
      "BK1NETWORKPROTOCOL", "PORTNUMBER",           "BK2NETWORKPROTOCOL", "CELLNAME", "NETNAME",
      "LUNAME",             "LOGMODE",              "IPPIPEPORTNUMBER",   "FTO",      "MIRROR",
      "FIREWALL2",          "HSNETWORKPROTOCOL",    "BK1HSNETWORKPROTOCOL", "BK2HSNETWORKPROTOCOL",
      "HSPORTNUMBER",       "HSNETNAME",            "HSLUNAME",  "HSLOGMODE", "HSIPPIPEPORTNUMBER",
      "PRIMARYIP"};
  return keys;
}

// The report for a trace line: keys only, since values may be passwords.
std::string KeysOnly(const std::string& text) {
  std::string shown;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos || start < text.size(); start = end + 1) {
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    size_t equals = line.find('=');
    shown += (equals == std::string::npos ? line : line.substr(0, equals + 1) + "********") + "\n";
  }
  return shown;
}

// The configuration program's report for the product; its exit code, -1221 when it was
// not run.
int ConfigProgramOutput(const String& product, std::string& text) {
  QPLPROBE_TRACE_DECLARE();
  if (!IsProductCode(product)) return kNotRun;
  std::string program = detail::ConfigProgram();
  if (program.empty()) return kNotRun;
  detail::PrivateFile file;
  if (!file.ok()) return kNotRun;
  RAS1_TRACE(RAS1_DETAIL, "sending svcpanel data to: %s\n", file.path().c_str());
  int exit_code = kNotRun;
  if (!detail::RunConfigProgram(program, "-zk" + Narrow(product) + file.path(), exit_code, &text)) return exit_code;
  char* buffer = nullptr;
  if (Util::readFile(file.path().c_str(), &buffer) == 0) {
    text = buffer ? buffer : "";
    std::free(buffer);
  } else {
    RAS1_TRACE(RAS1_ERROR, "Unable to read config output file: %s\n", file.path().c_str());
  }
  return exit_code;
}

// KEY=value lines ending in carriage return and line feed; a last line without them is
// not read. With filter, only the connection keys are kept.
void BuildProps(const std::string& text, StrStrMap& map, bool filter) {
  QPLPROBE_TRACE_DECLARE();
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 1) {
    String line(text.substr(start, end - start).c_str());
    line.trim();
    if (line.length() == 0 || line[0] == u'#') continue;
    unsigned int equals = line.find(u'=', 0u);
    if (equals == String::NPOS) {
      if (line != String(u"[Prompts]"))
        RAS1_TRACE(RAS1_ERROR, "bad line format(no '='): %s\n", Narrow(line).c_str());
      continue;
    }
    String key = equals ? line.substr(0, equals) : String();
    String value = equals + 1 < line.length() ? line.substr(equals + 1) : String();
    if (filter && !ConnectionKeys().count(Narrow(key))) continue;
    map.put(key, value);
  }
}

bool BuildBasicSection(StrStrMap& map, const Agent& descriptor, ConfigSection& section) {
  QPLPROBE_TRACE_DECLARE();
  const Section* basic = descriptor.getSection(String(u"basic"));
  if (!basic) {
    RAS1_TRACE(RAS1_ERROR, "Meta Data contained no basic section\n");
    return false;
  }
  bool ok = true;
  for (const MetaPropertyList* node = basic->getProperties(); node; node = node->next) {
    String name, value;
    if (node->entry->getMetaType() == 1) {
      name = static_cast<const Constant*>(node->entry)->getName();
      if (map.get(name, value)) {
        section.writeEntry(name, value);
      } else {
        RAS1_TRACE(RAS1_ERROR, "Missing config constant property: %s\n", Narrow(name).c_str());
        ok = false;
      }
    } else if (node->entry->getMetaType() == 2) {
      const auto* property = static_cast<const Property*>(node->entry);
      name = property->getName();
      if (map.get(name, value)) {
        section.writeEntry(name, value);
      } else if (property->isRequired()) {
        RAS1_TRACE(RAS1_ERROR, "Missing config required property: %s\n", Narrow(name).c_str());
        ok = false;
      }
    }
  }
  return ok;
}

}  // namespace

ConfigParser::~ConfigParser() = default;

bool ConfigParser::parseConfig(const String& product, const String& instance, AgentConfig* configuration) {
  QPLPROBE_TRACE_DECLARE();
  if (!configuration || product.length() == 0) return false;
  String directory;
  if (!IsProductCode(product) || !IsInstanceName(instance) || !Util::getQuendalConfigDir(directory)) {
    RAS1_TRACE(RAS1_ERROR, "Unable to get config from product code\n");
    return false;
  }
  String path = ProductConfigPath(product, instance);
  std::string file = Narrow(path);
  if (Util::pathExists(path)) {
    RAS1_TRACE(RAS1_DETAIL, "Parsing config from: %s\n", file.c_str());
    return parseConfigFromFile(file.c_str(), configuration);
  }
  Agent descriptor;
  if (!getAgentMetaData(product, descriptor)) return false;
  const SectionList* sections = descriptor.getSections();
  if (sections && !sections->next && sections->section->getName() == String(u"basic")) {
    RAS1_TRACE(RAS1_DETAIL, "agent only has a basic section, returning true\n");
    return true;
  }
  RAS1_TRACE(RAS1_ERROR, "could not find config file: %s\n", file.c_str());
  return false;
}

bool ConfigParser::parseConfigFromFile(const char* path, AgentConfig* configuration) {
  QPLPROBE_TRACE_DECLARE();
  char* buffer = nullptr;
  int status = Util::readFile(path, &buffer);
  if (!buffer) {
    RAS1_TRACE(RAS1_ERROR, "Error reading file: %s\n", std::strerror(status ? status : ENODATA));
    return false;
  }
  String text(buffer);
  std::free(buffer);
  return parseConfigFromStream(text, configuration);
}

bool ConfigParser::parseConfigFromStream(const String& text, AgentConfig* configuration) {
  return configuration && ConfigDataStreamParser(text).parse(*configuration);
}

bool ConfigParser::getAgentMetaData(const String& product, Agent& descriptor) {
  QPLPROBE_TRACE_DECLARE();
  String directory, name;
  if (!Util::getQuendalConfigDir(directory)) return false;
  if (!DuvezUvudavi::getAgentMetaFile(directory, product, name)) {
    RAS1_TRACE(RAS1_ERROR, "Could not find a deployment descriptor in: %s\n", Narrow(directory).c_str());
    return false;
  }
  signed char code = DuvezUvudavi::buildAgent(directory + name, descriptor);
  if (code != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error getting agent deployment meta-data: %d\n", code);
    return false;
  }
  return true;
}

bool ConfigParser::getBasicConfig(const String& product, ConfigSection* section) {
  QPLPROBE_TRACE_DECLARE();
  if (!section) {
    RAS1_TRACE(RAS1_ERROR, "NULL passed in for basic config section\n");
    return false;
  }
  Agent descriptor;
  if (!getAgentMetaData(product, descriptor)) {
    RAS1_TRACE(RAS1_ERROR, "Error getting basic config data\n");
    return false;
  }
  std::string text;
  if (descriptor.getSection(String(u"basic")) && ConfigProgramOutput(product, text) == 0) {
    RAS1_TRACE(RAS1_DETAIL, "STDOUT: %s\n", KeysOnly(text).c_str());
    StrStrMap map;
    BuildProps(text, map, false);
    if (!BuildBasicSection(map, descriptor, *section)) {
      RAS1_TRACE(RAS1_ERROR, "Error merging key-values with data model.\n");
      return false;
    }
  }
  return true;
}

bool ConfigParser::getMalvoSettings(const String& product, StrStrMap& settings) {
  QPLPROBE_TRACE_DECLARE();
  std::string text;
  if (ConfigProgramOutput(product, text) != 0) {
    RAS1_TRACE(RAS1_ERROR, "Error getting MALVO settings from agent: %s\n", Narrow(product).c_str());
    return false;
  }
  RAS1_TRACE(RAS1_DETAIL, "STDOUT: %s\n", KeysOnly(text).c_str());
  BuildProps(text, settings, true);
  return true;
}

}  // namespace QPL
