// The element-parser registry, the dispatcher and the reading of the agent definition.
#include "gnxhost_runtime/agent_definition.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "gnxhost_runtime/config_file.h"
#include "gnxhost_runtime/configmap.h"
#include "gnxhost_runtime/trace.h"
#include "qfn/bss1.h"
#include "qfn/regular_file.h"
#include "qplprobe/config_model.h"

namespace gnxhost {

namespace {

// Routes the elements of an agent definition to the parser registered under their name, and turns
// the application elements into process-wide settings and configuration properties. Parsers enter
// a table made on first use, so file-level parser objects can register whatever their construction
// order. initFromFile reads the text, parseAgentDefinition runs the XML reader over a copy, and
// ConfigXMLParser hands an element and all its children to one parser. The appl element fills the
// shared application state and, as its last step, loads the configuration file into ConfigMap. The
// instance name must therefore be set before the definition is parsed.
StringHashtable& registry() {
  static StringHashtable* table = new StringHashtable();  // lives until the process ends
  return *table;
}

}  // namespace

// The table keeps the bare pointer, so the parser has to live as long as definitions are read.
void registerXMLConfigParser(const char* element_name, XMLConfigParser* parser) {
  registry().put(element_name, parser);
}

// The cast relies on registerXMLConfigParser being the one place that fills the table, with
// XMLConfigParser pointers. Null means no parser has that name.
XMLConfigParser* findXMLConfigParser(const char* element_name) {
  return static_cast<XMLConfigParser*>(registry().get(element_name));
}

void ConfigXMLParser::startElement(const char* name, const StringHashtable& attributes) {
  // The lookup happens only while no parser is active. Once one is, every nested element goes to
  // it, even one whose own name is registered, so parsers must check the name they are given.
  if (current_ == nullptr) {
    current_ = findXMLConfigParser(name);
    if (current_ == nullptr) return;  // not registered: skipped, its children still looked at
    current_name_ = name;
  }
  current_->startElement(name, attributes);
}

void ConfigXMLParser::endElement(const char* name) {
  if (current_ == nullptr) return;
  // Delivered before current_ is cleared, so the parser also sees the end of the element that
  // activated it.
  current_->endElement(name);
  if (current_name_ == name) current_ = nullptr;
}

void ConfigXMLParser::characters(const char* text) {
  if (current_ != nullptr) current_->characters(text);
}

void ConfigXMLParser::fatalError(const char* message) {
  // The first message wins, since later ones may merely follow from it.
  if (fatal_message_.empty()) fatal_message_ = message;
}

// Returns 0 when the whole text was read, else the line of the error. Names and values given to
// the callbacks point into the local buffer, which is freed on return, so a handler must copy
// whatever it keeps.
uint32_t parseAgentDefinition(const std::string& text, ConfigXMLParser* dispatcher) {
  // The reader decodes in place and needs a terminating NUL, hence a writable copy one byte longer
  // than the text.
  std::unique_ptr<char[]> buffer(new char[text.size() + 1]);
  std::memcpy(buffer.get(), text.data(), text.size());
  buffer[text.size()] = '\0';
  SimpleXMLParser parser(dispatcher);
  parser.parse(buffer.get());  // every error went to the dispatcher's fatalError
  return parser.errorLine();
}

// False means only that the file could not be opened. A definition with an XML error still gives
// true, because the elements before the error have already taken effect. An empty file, or one
// whose size cannot be read, is parsed as empty text.
bool initFromFile(const char* path) {
  GNX_TRACE_FUNCTION();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(
      path != nullptr ? qfn::OpenRegularStream(path) : nullptr, &std::fclose);
  if (!file) {
    GNX_TRACE(trace::kError, "Error opening file %s", path != nullptr ? path : "(null)");
    return false;
  }
  struct stat info {};
  size_t size = fstat(fileno(file.get()), &info) == 0 && info.st_size > 0
                    ? static_cast<size_t>(info.st_size)
                    : 0;
  std::string text(size, '\0');
  size_t got = size > 0 ? std::fread(text.data(), 1, size, file.get()) : 0;
  file.reset();
  // A short read leaves fewer bytes than fstat announced; without the cut the text would end in
  // NUL padding.
  text.resize(got);
  ConfigXMLParser dispatcher;
  uint32_t line = parseAgentDefinition(text, &dispatcher);
  if (line != 0) {
    GNX_TRACE_ALWAYS("Fatal XML error: %s\n", dispatcher.fatalMessage().c_str());
    GNX_TRACE_ALWAYS(
        "The agent definition %s is refused from line %u on; what it declared before "
        "that line is kept\n",
        path, line);
  }
  return true;
}

// ---- application settings ---------------------------------------------------------------

namespace {

// Shared by the element parsers, the accessors and loadAgentConfig. It has no lock of its own.
struct ApplicationState {
  ApplicationSettings settings;
  ApplicationRecord record;
  std::string instance_name;
  std::vector<std::string> sections;
};

ApplicationState& state() {
  static ApplicationState* s = new ApplicationState();  // lives until the process ends
  return *s;
}

// An absent attribute and an empty one both give "". The result is a copy, so it outlasts the
// attribute table.
std::string attributeText(const StringHashtable& attributes, const char* name) {
  const char* value = static_cast<const char*>(attributes.get(name));
  return value != nullptr ? value : "";
}

class ApplicationXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  ApplicationXMLConfigParser() : RegisteredXMLConfigParser("appl") {}
  void startElement(const char* name, const StringHashtable& attributes) override {
    GNX_TRACE_FUNCTION();
    // Children of appl arrive here too while this parser is active; without the test they would
    // overwrite the settings.
    if (std::strcmp(name, "appl") != 0) return;
    ApplicationState& s = state();
    ApplicationSettings& a = s.settings;
    a.name = attributeText(attributes, "name");
    a.node_type = attributeText(attributes, "nodeType");
    a.host_name = attributeText(attributes, "hostName");
    a.host_type = attributeText(attributes, "hostType");
    a.affinity = attributeText(attributes, "affinity");
    a.agent_version = attributeText(attributes, "agentVersion");
    a.version = attributeText(attributes, "version");
    a.service = attributeText(attributes, "service");
    a.internal_agent_version = attributeText(attributes, "internalAgentVersion");
    // For the name "GNX" the product code is "GNX" and the two-character code "NX".
    a.product_code = a.name.substr(0, 3);
    // The size test matters for an empty name, where substr(1, 2) would throw; a one-character
    // name gives "".
    a.product_code_two = a.name.size() > 1 ? a.name.substr(1, 2) : "";
    if (!s.instance_name.empty()) {
      std::string assignment = "VEXO_SUBSYSTEM_ID=" + s.instance_name;
      BSS1_PutEnv(assignment.c_str());
      // Service "agent" with instance "one" becomes "agent_one". This must precede the copy into
      // the record below, which takes the extended name.
      a.service += "_" + s.instance_name;
      GNX_TRACE_ALWAYS("Returning service name = %s\n", a.service.c_str());
    }
    ApplicationRecord& r = s.record;
    r.name = a.name;
    r.node_type = a.node_type;
    r.affinity = a.affinity;
    r.agent_version = a.agent_version;
    r.version = a.version;
    r.service = a.service;
    // Null, not empty text, stands for an agent without an instance name.
    r.instance_name = s.instance_name.empty() ? nullptr : s.instance_name.c_str();
    // Comes last because the configuration file is chosen by the product code and instance name
    // settled above.
    loadAgentConfig();
  }
};

class AgentEnvironmentXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  AgentEnvironmentXMLConfigParser() : RegisteredXMLConfigParser("env_variable") {}
  void startElement(const char* name, const StringHashtable& attributes) override {
    if (std::strcmp(name, "env_variable") != 0) return;
    const char* variable = static_cast<const char*>(attributes.get("name"));
    if (variable != nullptr) loadAgentEnvironmentVariable(variable);
  }
};

class RuntimeConfigXMLConfigParser : public RegisteredXMLConfigParser<> {
 public:
  RuntimeConfigXMLConfigParser() : RegisteredXMLConfigParser("repeatable_section") {}
  void startElement(const char* name, const StringHashtable& attributes) override {
    GNX_TRACE_BLOCK();
    if (std::strcmp(name, "repeatable_section") != 0) return;
    std::string section = attributeText(attributes, "name");
    // Only sections recorded before loadAgentConfig runs get their type announced to the map
    // there.
    state().sections.push_back(section);
    GNX_TRACE(trace::kState, "Found repeatable section %s", section.c_str());
  }
};

// Static objects, so they stay alive for every later parse. Each passes its element name to its
// base.
ApplicationXMLConfigParser application_parser;
AgentEnvironmentXMLConfigParser environment_parser;
RuntimeConfigXMLConfigParser section_parser;

}  // namespace

const ApplicationSettings& applicationSettings() { return state().settings; }
const ApplicationRecord& applicationRecord() { return state().record; }
// The pointers these accessors return lead into the shared state and hold only until the setting
// behind them is next changed or reset.
const char* getApplicationName() { return state().settings.name.c_str(); }
const char* getProductCode() { return state().settings.product_code.c_str(); }
const char* getTwoCharProductCode() { return state().settings.product_code_two.c_str(); }
const char* getInternalAgentVersion() { return state().settings.internal_agent_version.c_str(); }
// Null clears the name. A call after the appl element was read alters neither the service name nor
// the properties already loaded.
void setInstanceName(const char* name) { state().instance_name = name != nullptr ? name : ""; }
const char* getAgentInstanceName() { return state().instance_name.c_str(); }
const std::vector<std::string>& repeatableSections() { return state().sections; }

namespace {

// Every entry of one section of the file into the map (the map's lock is held).
void loadSection(ConfigMap& map, QPL::ConfigSection* section) {
  GNX_TRACE_BLOCK();
  const std::string name = static_cast<const char*>(section->getName().c_str());
  const std::string id = static_cast<const char*>(section->getID().c_str());
  // The result steers the rest: -3 rejects the whole section, -1 sends its entries to the
  // agent-wide properties, and other values are used as the subnode index. An empty ID is passed
  // as null.
  int32_t r = map.addSection(name.c_str(), id.empty() ? nullptr : id.c_str());
  if (r == -3) {
    GNX_TRACE(trace::kError, "section ID %s is not valid, skipping", id.c_str());
    return;
  }
  QPL::Array<QPL::String> entries = section->getEntryNames();
  for (unsigned k = 0; k < entries.getSize(); ++k) {
    const std::string entry = static_cast<const char*>(entries[k].c_str());
    QPL::String text;
    // An entry that cannot be read or deciphered is skipped alone; the rest of the section is
    // still loaded.
    if (!section->getEntryValue(entries[k], text)) {
      GNX_TRACE(trace::kError, "Error getting value for property: %s\n", entry.c_str());
      continue;
    }
    std::string value = static_cast<const char*>(text.c_str());
    // Remembered before the value is replaced by its clear text, because the map is told which
    // properties came enciphered.
    const bool enciphered = isEncipheredValue(value.c_str());
    if (enciphered) {
      GNX_TRACE(trace::kState, "Unscrambling property: %s", entry.c_str());
      std::string clear;
      // Cipher text stored as if it were the value would be handed on as a password.
      if (!decipherValue(value, &clear)) {
        GNX_TRACE(trace::kError, "Property %s could not be deciphered, skipping it", entry.c_str());
        continue;
      }
      value.swap(clear);
    }
    if (r == -1)
      map.setEnvProperty(entry.c_str(), value.c_str(), true, enciphered);
    else
      map.setSubnodeProperty(name.c_str(), r, entry.c_str(), value.c_str(), enciphered);
  }
}

}  // namespace

void loadAgentConfig() {
  GNX_TRACE_FUNCTION();
  ApplicationState& s = state();
  GNX_TRACE(trace::kState, "Product code: %s\n", s.settings.product_code_two.c_str());
  GNX_TRACE(trace::kState, "Instance name: %s\n", s.instance_name.c_str());
  ConfigFile file(s.settings.product_code_two.c_str(), s.instance_name.c_str());
  // A failed read is not fatal: the product code and the file references from the environment are
  // still stored, and only the steps that need the file are left out.
  const bool read = file.parseConfig();
  ConfigMap& map = ConfigMap::instance();
  // Held to the end of the function, covering the section loading and the trace, so other users of
  // this lock do not meet a half-loaded map.
  std::lock_guard<ConfigMap> hold(map);
  map.setEnvProperty(kProductCodeProperty, s.settings.product_code.c_str(), true, false);
  // A non-empty AGENT_REF_FILE takes precedence; GNX_CONFIG_FILE is looked at only without it.
  const char* reference = BSS1_GetEnv("AGENT_REF_FILE", nullptr);
  if (reference != nullptr && *reference != '\0') {
    map.setEnvProperty("AGENT_REF_FILE", reference, false, false);
  } else {
    const char* config = BSS1_GetEnv("GNX_CONFIG_FILE", nullptr);
    if (config != nullptr && *config != '\0')
      map.setEnvProperty("GNX_CONFIG_FILE", config, false, false);
  }
  if (read) {
    const std::string instance = file.getInstanceName();
    if (!instance.empty())
      map.setEnvProperty((s.settings.product_code + "_INSTANCE_NAME").c_str(), instance.c_str(),
                         true, false);
    for (const std::string& type : s.sections) {
      // An index of -1 marks a type the map does not know yet. Setting it to 0 makes a declared
      // type known even if the file has no section of it, while an index already there is kept.
      if (map.getHighestSubnodeIndex(type.c_str()) == -1) {
        map.setHighestSubnodeIndex(type.c_str(), 0);
        GNX_TRACE(trace::kState, "repeatable section type %s identified", type.c_str());
      }
    }
    for (unsigned i = 0, n = file.getNumSections(); i < n; ++i)
      loadSection(map, file.getSection(i));
  }
  if (GNX_TRACE_ON(trace::kState)) map.trace();
}

// Leaves the instance name, the registered parsers and the properties in ConfigMap as they are, so
// a definition parsed afterwards still uses the same instance.
void resetApplicationSettings() {
  ApplicationState& s = state();
  s.settings = ApplicationSettings();
  s.record = ApplicationRecord();
  s.sections.clear();
}

}  // namespace gnxhost
