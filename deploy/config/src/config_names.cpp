// Product codes and the product configuration file's path.
#include <string>

#include "qpl/util.h"
#include "qplprobe/config_files.h"

namespace QPL {
namespace {

bool AllOf(const String& text, bool (*allowed)(char16_t)) {
  for (unsigned int i = 0; i < text.length(); ++i)
    if (!allowed(text[i])) return false;
  return true;
}

bool LowerOrDigit(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'); }

}  // namespace

bool IsProductCode(const String& product) { return product.length() == 2 && AllOf(product, LowerOrDigit); }

String ProductConfigPath(const String& product, const String& instance) {
  String directory;
  if (!IsProductCode(product) || !IsInstanceName(instance) || !Util::getQuendalConfigDir(directory)) return String();
  String path = directory + Util::getHostName() + String(u"_") + product;
  if (instance.length()) path.append(u'_').append(instance);
  return path.append(String(u".cfg"));
}

}  // namespace QPL
