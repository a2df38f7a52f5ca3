// The system type's lookup in the depot: the bundle directory, the latest version, the
// deployment descriptor and its texts, and the flat parameter list.
#include "qplcli/resource_type.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "qclcore/messages.h"
#include "qfn/fsi1.h"
#include "qfn/path.h"
#include "qfn/ras1.h"
#include "qfn/system_error.h"
#include "qpl/dom.h"
#include "qpl/util.h"
#include "qplprobe/descriptor_builder.h"

namespace QPL {

ResourceTypeException::~ResourceTypeException() = default;
HostTypeNotFoundException::~HostTypeNotFoundException() = default;
ProductNotFoundException::~ProductNotFoundException() = default;
VersionNotFoundException::~VersionNotFoundException() = default;
ResourceParameter::~ResourceParameter() = default;

namespace {

constexpr const char* kUsage = "qclsystemsUsg.xml";
constexpr const char* kMetafileAgent = "qav";

std::string Narrow(const String& text) { return static_cast<const char*>(text.c_str()); }

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool IsMetafileAgent(const String& product) {
  return std::string(kMetafileAgent).find(Narrow(product)) != std::string::npos;
}

// A plain file of at most the limit; anything else (a directory, a FIFO, a device, a
// larger file) is never opened.
bool UsableFile(const String& path) {
  struct stat info;
  if (::stat(qfn::NativePath(Narrow(path)).c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && static_cast<size_t>(info.st_size) <= ResourceType::kFileLimit;
}

Array<String> ValueNames(const Property& property) {
  Array<String> names;
  if (const Array<Value>* values = property.getRestrictedValues())
    for (unsigned int i = 0; i < values->getSize(); ++i) names.append((*values)[i].getName());
  return names;
}

String DescriptionText(const DescriptiveLabel& item, const ResourceBundle* texts) {
  const NLSText* description = item.getDescription();
  if (!description) return String();
  if (texts)
    if (const String* text = texts->getValue(description->getMsgKey())) return *text;
  return description->getDefaultText();
}

bool OnPlatform(const Property& property, const std::string& platform) {
  const Array<String>* platforms = property.getSupportedPlatforms();
  if (!platforms) return true;
  for (unsigned int i = 0; i < platforms->getSize(); ++i) {
    std::string listed = Lower(Narrow((*platforms)[i]));
    if (listed == platform || (listed == "unix" && platform != "winnt")) return true;
  }
  return false;
}

String UsageText(const char* id) {
  char* text = displayMsg(id, nullptr, kUsage, 0, 0, 0);
  String result(text);
  std::free(text);
  return result;
}

}  // namespace

bool IsDepotLevelName(const String& text) {
  if (text.length() == 0 || text.find(String(".."), 0) != String::NPOS) return false;
  for (unsigned int i = 0; i < text.length(); ++i) {
    char16_t c = text[i];
    if (c < 0x20 || c == 0x7f || c == u'/' || c == u'\\') return false;
  }
  return true;
}

ResourceParameter::ResourceParameter(const String& name, const String& description, bool required,
                                     const Array<String>& restrictedValues)
    : name_(name), description_(description), required_(required), values_(restrictedValues) {}

ResourceType::ResourceType(const String& product, const String& platform, const String& version)
    : product_(product), platform_(platform), version_(version) {
  RAS1_DECLARE("QPL");
  product_.toLower();
  platform_.toLower();
  version_.toLower();
  String path;
  if (!Util::getQuendalHomeDir(path))
    throw ResourceTypeException(String("QUENDAL_HOME not defined."));
  Util::getDepotHome(path, true, false);  // a missing depot shows as a missing platform
  getBundleDir(path);

  Agent agent;
  std::unique_ptr<ResourceBundle> texts;
  bool read = false;
  try {
    String descriptor = path;
    getMetaDataFile(descriptor);
    String properties = path;
    getMetaDataPropertiesFile(properties);
    buildMetaData(descriptor, agent);
    if (Util::pathExists(properties)) {
      if (!UsableFile(properties))
        throw ResourceTypeException(String("Unable to read file: ") + properties);
      try {
        texts = std::make_unique<ResourceBundle>(properties, '#');
      } catch (const ResourceBundleException& e) {
        throw ResourceTypeException(e.getErrorMessage());
      }
    } else {
      RAS1_TRACE(RAS1_DETAIL, "No properties file found: %s\n", Narrow(properties).c_str());
    }
    read = true;
  } catch (const ResourceTypeException& e) {
    RAS1_TRACE(RAS1_DETAIL, "No xml metafile found\n");
    if (IsMetafileAgent(product_)) throw ResourceTypeException(e.getMessage());
    texts.reset();
  }
  buildParameters(agent, texts.get(), read);
}

ResourceType::ResourceType(const ResourceType& other)
    : product_(other.product_), platform_(other.platform_), version_(other.version_) {
  for (const auto& parameter : other.parameters_)
    parameters_.push_back(std::make_unique<ResourceParameter>(*parameter));
}

ResourceType::~ResourceType() = default;

const ResourceParameter* ResourceType::getParameter(int index) const {
  if (index < 0 || index >= getParameterCount()) return nullptr;
  return parameters_[static_cast<size_t>(index)].get();
}

String ResourceType::shortCode() const {
  if (product_.length() == 3 && (product_[0] == u'q' || product_[0] == u'Q'))
    return product_.substr(1);
  return product_;
}

void ResourceType::getBundleDir(String& path) {
  String code = product_, platform = platform_, letter("q");
  if (platform_ == "winnt") {
    code.toUpper();
    platform.toUpper();
    letter.toUpper();
  }
  if (code.length() == 2) code = letter + code;
  path.append(platform);
  if (!IsDepotLevelName(platform) || !Util::pathExists(path)) throw HostTypeNotFoundException(path);
  path.append(String("/")).append(code);
  if (!IsDepotLevelName(code) || !Util::pathExists(path)) throw ProductNotFoundException(path);
  if (version_.length() == 0 && !findLatestVersion(path, version_))
    throw VersionNotFoundException(path);
  path.append(String("/")).append(version_);
  if (!IsDepotLevelName(version_) || !Util::pathExists(path)) throw VersionNotFoundException(path);
  path.append(String("/"));
}

void ResourceType::getMetaDataFile(String& path) const {
  String name;
  if (!DuvezUvudavi::getAgentMetaFile(path, shortCode(), name))
    throw ResourceTypeException(String("Deployment descriptor xml file not found"));
  path.append(name);
}

void ResourceType::getMetaDataPropertiesFile(String& path) const {
  path.append(shortCode()).append(String("_dd.properties"));
}

void ResourceType::buildMetaData(const String& path, Agent& agent) {
  if (!UsableFile(path))
    throw ResourceTypeException(
        String("Unable to read file. Error is: not a plain file of at most 16 MiB"));
  char* buffer = nullptr;
  int error = Util::readFile(static_cast<const char*>(path.c_str()), &buffer);
  std::unique_ptr<char, decltype(&std::free)> text(buffer, &std::free);
  if (error != 0)
    throw ResourceTypeException(
        String(("Unable to read file. Error is: " + qfn::SystemErrorText(error)).c_str()));
  DOMParser parser(text ? text.get() : "");
  if (!parser.parse()) {
    const char* message = parser.getErrorMessage();
    throw ResourceTypeException(
        String((std::string("Error parsing xml: ") + (message ? message : "")).c_str()));
  }
  MetaDataBuilder builder(parser.getDocument());
  if (!builder.buildAgent(agent))
    throw ResourceTypeException(String("Unable to build data model from XML Document"));
}

void ResourceType::buildParameters(const Agent& agent, const ResourceBundle* texts,
                                   bool descriptorRead) {
  const std::string platform = Narrow(platform_);
  if (descriptorRead) {
    for (const SectionList* node = agent.getSections(); node; node = node->next) {
      const Section& section = *node->section;
      if (const Property* key = section.getKeyProperty())
        parameters_.push_back(std::make_unique<ResourceParameter>(
            String("INSTANCE"), DescriptionText(*key, texts), !section.supportsDefaultInstance(),
            ValueNames(*key)));
      for (const MetaPropertyList* item = section.getProperties(); item; item = item->next) {
        if (item->entry->getMetaType() != 2) continue;
        const auto& property = static_cast<const Property&>(*item->entry);
        if (!OnPlatform(property, platform)) continue;
        parameters_.push_back(std::make_unique<ResourceParameter>(
            section.getName() + String(".") + property.getName(), DescriptionText(property, texts),
            property.isRequired(), ValueNames(property)));
      }
    }
  }
  if (IsMetafileAgent(product_)) return;
  struct Startup {
    const char* name;
    const char* message;
    bool flag;
  };
  static constexpr Startup kWindows[] = {{"_WIN32_STARTUP_.LocalSystem", "009U", true},
                                         {"_WIN32_STARTUP_.InteractWithDesktop", "010U", true},
                                         {"_WIN32_STARTUP_.Username", "011U", false},
                                         {"_WIN32_STARTUP_.Password", "012U", false}};
  static constexpr Startup kUnix[] = {{"_UNIX_STARTUP_.Username", "013U", false}};
  auto add = [this](const Startup& startup) {
    Array<String> values;
    if (startup.flag) {
      values.append(String("0"));
      values.append(String("1"));
    }
    parameters_.push_back(std::make_unique<ResourceParameter>(
        String(startup.name), UsageText(startup.message), false, values));
  };
  if (platform == "winnt")
    for (const Startup& startup : kWindows) add(startup);
  else
    for (const Startup& startup : kUnix) add(startup);
}

bool findLatestVersion(const String& directory, String& version) {
  RAS1_DECLARE("QPL");
  version.clear();
  FSI1_List* list = nullptr;
  if (FSI1_NewList(&list, Narrow(directory).c_str(), 0) != 0) return false;
  std::string best;
  FSI1_Entry entry;
  int status;
  while ((status = FSI1_FetchList(list, &entry)) == FSI1_OK) {
    if (entry.directory != 1) continue;
    std::string name = entry.name;
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") continue;
    // Signed bytes, as the depot's names have always been ordered; a longer name beats its
    // own beginning.
    bool greater = false;
    size_t i = 0;
    for (; i < name.size() && i < best.size(); ++i) {
      auto a = static_cast<signed char>(name[i]), b = static_cast<signed char>(best[i]);
      if (a != b) {
        greater = a > b;
        break;
      }
    }
    if (i == name.size() || i == best.size()) greater = name.size() > best.size();
    if (best.empty() || greater) best = name;
  }
  if (status != FSI1_END) RAS1_TRACE(RAS1_ERROR, "FSI1_FetchList error %d\n", status);
  FSI1_DeleteList(list);
  version = String(best.c_str());
  return !best.empty();
}

}  // namespace QPL
