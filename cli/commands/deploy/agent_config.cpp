// Property words into configuration streams and metafile fields, the deploy layer's
// scrambled password form, and reported configurations as showprobe's text.
#include "qplcli/agent_config.h"

#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "qbscore/cry.h"
#include "qclcore/statement.h"
#include "qclcore/step.h"
#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qfn/settings.h"
#include "qfn/xml_text.h"
#include "qpl/string.h"
#include "qplcli/deploy_util.h"
#include "qplprobe/config_files.h"
#include "qplprobe/config_model.h"

namespace qplcli {

namespace {

// The key the deploy layer scrambles password fields with; it has no built-in value.
constexpr qfn::TextSetting kDeployKey{
    "QPL_DEPLOY_KEY", nullptr, "the 8-character key of password fields in configuration streams"};
constexpr size_t kDeployKeyLength = 8;

std::string Narrow(const QPL::String& text) { return static_cast<const char*>(text.c_str()); }

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The pieces of a text between runs of the separator, none empty.
std::vector<std::string> Pieces(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == separator) {
      ++at;
      continue;
    }
    size_t end = text.find(separator, at);
    if (end == std::string_view::npos) end = text.size();
    pieces.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return pieces;
}

bool Blank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

ConfigOutcome Refused(const char* id, int result, const std::vector<std::string>& parameters = {}) {
  return {result, qcl::MessageRequest(id, 'S', parameters)};
}

// Releases a buffer of the cipher service.
struct ServiceBuffer {
  void operator()(char* data) const { CRY_Free(data); }
};

// One entry of the standard request, in the order given.
struct Entry {
  std::string section, name, value;
};

}  // namespace

PropertyWord SplitPropertyWord(std::string_view word) {
  PropertyWord split;
  const size_t first = word.find_first_not_of('=');
  if (first == std::string_view::npos) return split;
  word.remove_prefix(first);
  const size_t equals = word.find('=');
  split.name = std::string(word.substr(0, equals));
  if (equals == std::string_view::npos) return split;
  const std::string_view rest = word.substr(equals + 1);
  split.value = std::string(rest.substr(0, rest.find('=')));
  split.hasValue = !split.value.empty();
  return split;
}

bool IsPasswordEntry(std::string_view product, std::string_view entry) {
  const std::string name = Lower(entry);
  return name.find("password") != std::string::npos ||
         (Lower(product) == "dq" && name == "snmp_community");
}

bool ScrambleForDeploy(std::string_view clear, std::string* scrambled) {
  RAS1_DECLARE("QCL");
  const char* key = qfn::ReadSetting(kDeployKey);
  if (key == nullptr || std::strlen(key) != kDeployKeyLength) {
    RAS1_TRACE(RAS1_ERROR, "The deploy key %s is not set to %zu characters", kDeployKey.name,
               kDeployKeyLength);
    return false;
  }
  char* out = nullptr;
  uint32_t length = 0;
  const int32_t status = CRY_Encrypt2(reinterpret_cast<const unsigned char*>(clear.data()),
                                      static_cast<uint32_t>(clear.size()), &out, &length, "DES",
                                      reinterpret_cast<const unsigned char*>(key),
                                      static_cast<int32_t>(kDeployKeyLength));
  std::unique_ptr<char, ServiceBuffer> owned(out);
  if (status != CRY_OK || out == nullptr) {
    RAS1_TRACE(RAS1_ERROR, "A password value could not be scrambled: %d", static_cast<int>(status));
    return false;
  }
  scrambled->assign(out, length);
  return true;
}

ConfigOutcome BuildConfigStream(const std::vector<const char*>& words, std::string_view product,
                                std::string* stream) {
  std::string instance;
  std::vector<Entry> entries;
  for (const char* word : words) {
    const PropertyWord split = SplitPropertyWord(word);
    if (split.name.empty()) return Refused("018E", 6, {word});
    if (strcasecmp(split.name.c_str(), "INSTANCE") == 0) {
      if (!split.hasValue) return Refused("019E", 6);
      instance = split.value;
      continue;
    }
    const std::vector<std::string> names = Pieces(split.name, '.');
    // A section or entry name of blanks only would read back as none.
    if (names.size() < 2 || Blank(names[0]) || Blank(names[1]))
      return Refused("015E", 6, {split.name});
    Entry entry{names[0], names[1], split.value};
    if (!entry.value.empty() && IsPasswordEntry(product, entry.name) &&
        !ScrambleForDeploy(split.value, &entry.value))
      return {8, "099E@S"};
    entries.push_back(std::move(entry));
  }
  stream->clear();
  if (words.empty()) return {};
  QPL::AgentConfig configuration;
  QPL::InstanceConfig* config = configuration.createInstance(QPL::String(instance.c_str()));
  for (const Entry& entry : entries)
    config->addSection(QPL::String(entry.section.c_str()))
        ->writeEntry(QPL::String(entry.name.c_str()), QPL::String(entry.value.c_str()));
  QPL::String text;
  if (!QPL::ConfigWriter(true).writeStream(&configuration, text)) return {8, "099E@S"};
  *stream = Narrow(text);
  if (stream->size() > kContextLimit) {
    RAS1_DECLARE("QCL");
    RAS1_TRACE(RAS1_ERROR, "The configuration stream of %zu characters is over the limit of %zu",
               stream->size(), kContextLimit);
    stream->clear();
    return {6, "099E@S"};
  }
  return {};
}

ConfigOutcome ReadMetafileProperties(const std::vector<const char*>& words,
                                     MetafileFields* fields) {
  if (words.empty()) return Refused("011E", 6);
  ConfigOutcome outcome;
  for (const char* word : words) {
    const PropertyWord split = SplitPropertyWord(word);
    std::optional<std::string>* field = nullptr;
    if (split.name == "ZJ.CONFIG")
      field = &fields->config;
    else if (split.name == "ZJ.SCRIPT")
      field = &fields->script;
    else if (split.name == "ZJ.RESTART")
      field = &fields->restart;
    if (field == nullptr || !split.hasValue) {
      outcome = Refused("013E", 6, {split.name});
      continue;
    }
    *field = split.value;
  }
  if (outcome.result != 0) return outcome;
  if (!fields->config) return Refused("011E", 6);
  if (fields->restart && *fields->restart != "Y" && *fields->restart != "N")
    return Refused("012E", 6);
  return {};
}

ConfigOutcome StandardConditions(const std::vector<const char*>& words, std::string_view product,
                                 std::string* conditions) {
  std::string stream;
  const ConfigOutcome outcome = BuildConfigStream(words, product, &stream);
  conditions->clear();
  if (outcome.result != 0 || stream.empty()) return outcome;
  const auto literal = ContextLiteral(stream);
  if (!literal) return {kStatementTooLong, "099E@S"};
  *conditions = " AND CONTEXT = " + *literal;
  return {};
}

ConfigOutcome MetafileConditions(const std::vector<const char*>& words,
                                 const std::optional<std::string>& restartDefault,
                                 std::string* conditions) {
  MetafileFields fields;
  const ConfigOutcome outcome = ReadMetafileProperties(words, &fields);
  conditions->clear();
  if (outcome.result != 0) return outcome;
  const auto config = qcl::HubLiteral(*fields.config, false);
  const auto script = qcl::HubLiteral(fields.script.value_or(""), false);
  if (!config || !script) return {kStatementTooLong, "099E@S"};
  *conditions = " AND ZJCONFIG = " + *config;
  if (fields.script) *conditions += " AND ZJSCRIPT = " + *script;
  const std::optional<std::string> restart = fields.restart ? fields.restart : restartDefault;
  if (restart) *conditions += " AND CONTEXT = 'RESTART=" + *restart + "'";
  return {};
}

std::optional<std::string> ContextLiteral(std::string_view text) {
  // The stream's own layout characters are carried as they are; the rest is the hub
  // literal of every other value.
  std::string literal = "'";
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\t\n", at);
    if (end == std::string_view::npos) end = text.size();
    const auto piece = qfn::SqlLiteral(text.substr(at, end - at));
    if (!piece) return std::nullopt;
    literal.append(*piece, 1, piece->size() - 2);
    if (end < text.size()) literal += text[end];
    at = end + 1;
  }
  literal += "'";
  return qfn::XmlEscaped(literal, 0);
}

void TraceArguments(int argc, char** argv) {
  RAS1_DECLARE("QCL");
  for (int at = 0; at < argc && argv[at] != nullptr; ++at) {
    const std::string name = SplitPropertyWord(argv[at]).name;
    const bool secret =
        qfn::IsSecretName(name) || Lower(argv[at]).find("password") != std::string::npos;
    RAS1_TRACE(RAS1_DETAIL, "   arg = [%s]",
               secret ? "***password property obscured***" : argv[at]);
  }
}

bool ConfigurationText(std::string_view context, std::string* text) {
  QPL::AgentConfig configuration;
  if (!QPL::ConfigParser::parseConfigFromStream(QPL::String(std::string(context).c_str()),
                                                &configuration))
    return false;
  const QPL::Array<QPL::String> instances = configuration.getInstanceNames();
  if (instances.getSize() == 0) return false;
  std::string shown = "\n  INSTANCE=" + Narrow(instances[0]);
  for (unsigned int i = 0; i < instances.getSize(); ++i) {
    const QPL::InstanceConfig* instance = configuration.getInstance(instances[i]);
    if (instance == nullptr || instance->getNumSections() == 0) return false;
    for (unsigned int s = 0; s < instance->getNumSections(); ++s) {
      const QPL::ConfigSection* section = instance->getSection(s);
      if (QPL::ConfigBase::isBasicName(section->getName())) continue;
      const std::string sectionName = Narrow(section->getName());
      const QPL::Array<QPL::String> names = section->getEntryNames();
      for (unsigned int e = 0; e < names.getSize(); ++e) {
        QPL::String value;
        if (!section->getEntryValue(names[e], value)) return false;
        const std::string entry = Narrow(names[e]);
        std::string shownValue = Narrow(value);
        if (qfn::IsSecretName(entry) || (!shownValue.empty() && shownValue[0] == '{'))
          shownValue = qfn::MaskSecret(shownValue);
        shown += "\n  " + sectionName + "." + entry + "=" + shownValue;
      }
    }
  }
  *text = std::move(shown);
  return true;
}

}  // namespace qplcli
