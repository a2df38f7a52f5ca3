// The names an instance of a Java application template gives its files and values.
#include "svcagents/java_instance_names.h"

#include <cctype>

namespace svcagents {

namespace {

size_t NameStart(const std::string& path) {
  size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

std::string InstanceFileName(const std::string& value, const std::string& name) {
  const size_t start = NameStart(value);
  size_t dot = value.rfind('.');
  if (dot == std::string::npos || dot < start)
    return value.substr(0, start) + "_" + name + value.substr(start);
  return value.substr(0, dot) + "_" + name + value.substr(dot);
}

std::string InstanceValue(const std::string& value, const std::string& name, bool atEnd) {
  size_t dot = value.find('.');
  if (dot != std::string::npos) return value.substr(0, dot) + "_" + name + value.substr(dot);
  return atEnd ? value + "_" + name : "_" + name + value;
}

std::string InstanceDescriptorPath(const std::string& templatePath, const std::string& name) {
  const size_t start = NameStart(templatePath);
  std::string upper = templatePath.substr(start);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  size_t at = upper.find("APP.INI");
  const std::string stem = at == std::string::npos ? std::string() : templatePath.substr(start, at);
  return templatePath.substr(0, start) + stem + "_" + name + "app.ini";
}

std::string TemplateDescriptorPath(const std::string& templatePath) {
  const size_t start = NameStart(templatePath);
  size_t underscore = templatePath.find('_', start);
  if (underscore == std::string::npos) return templatePath;
  return templatePath.substr(0, underscore) + ".ini";
}

}  // namespace svcagents
