// QPL::ResourceBundle: key=value files.
#include "qpl/resource_bundle.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "qpl/util.h"

namespace QPL {
namespace {

void DeleteValue(void* value) { delete static_cast<String*>(value); }

}  // namespace

ResourceBundleException::~ResourceBundleException() = default;

ResourceBundle::ResourceBundle(const String& path, char comment) : comment_(comment) {
  values_.setFreeValueFunc(DeleteValue);
  values_.setAutoDeleteValues(true);
  char* buffer = nullptr;
  CharStar narrow = path.c_str();
  if (Util::readFile(narrow, &buffer) != 0)
    throw ResourceBundleException(String("Unable to read file: ") + path);
  if (!buffer) return;
  parseBuffer(buffer);
  std::free(buffer);
}

ResourceBundle::ResourceBundle(const ResourceBundle& other) : values_(other.values_), comment_(other.comment_) {}

ResourceBundle& ResourceBundle::operator=(const ResourceBundle& other) {
  values_ = other.values_;
  comment_ = other.comment_;
  return *this;
}

ResourceBundle::~ResourceBundle() = default;

const String* ResourceBundle::getValue(const String& key) const {
  void* value = nullptr;
  return values_.get(key, &value) ? static_cast<const String*>(value) : nullptr;
}

void ResourceBundle::parseBuffer(char* buffer) {
  char* line = buffer;
  for (char* at = buffer; *at; ++at) {
    if (*at != '\n') continue;
    char* end = at > line && at[-1] == '\r' ? at - 1 : at;  // CR LF ends a line too
    char saved = *end;
    *end = '\0';
    if (*line) parseKeyValue(line);
    *end = saved;
    line = at + 1;
  }
  parseKeyValue(line);
}

void ResourceBundle::parseKeyValue(const char* line) {
  if (!*line || line[0] == comment_) return;
  const char* equals = std::strchr(line, '=');
  if (!equals) return;
  String key(std::string(line, static_cast<size_t>(equals - line)).c_str());
  key.trim();
  auto value = std::make_unique<String>(equals + 1);
  value->trim();
  values_.put(key, value.release());
}

}  // namespace QPL
