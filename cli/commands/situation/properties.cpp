// The pairs of -p: reading them, and each name's rule for its value.
#include "qclsituation/properties.h"

#include <cctype>
#include <cstring>

#include "qclcore/text_utilities.h"
#include "qfn/ras1.h"
#include "qfn/utf8.h"
#include "qlctext/nls2.h"

namespace qcl::situation {

namespace {

constexpr uint32_t kUtf8 = 1208;

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool Digits(const std::string& text) {
  return text.find_first_not_of("0123456789") == std::string::npos;
}

uint32_t ConsoleCodepage() {
  int32_t status = 0;
  NLS2_Locale* locale = NLS2_GetLocale(0, 0, 0, &status);
  if (locale == nullptr || status != 0) return kUtf8;
  const uint32_t codepage = NLS2_GetLocaleCodepageId(locale, &status);
  NLS2_ReleaseLocale(locale);
  return status == 0 ? codepage : kUtf8;
}

// What validateEvantra's results mean for each editor.
int SitinfoFault(int result, Editor editor) {
  switch (result) {
    case 1:
      return 27;
    case 2:
      return 28;
    case 3:
      return 29;
    case 5:
      return 31;
    default:
      return editor == Editor::kAlterwatch ? 26 : 32;
  }
}

void Put(PropertyCheck* check, const std::string& column, const std::string& value) {
  check->columns.emplace_back(column, value);
  check->elements.emplace_back(column, value);
}

PropertyCheck Failed(PropertyCheck check, int code, const std::string& trace) {
  RAS1_DECLARE("QCL");
  RAS1_TRACE(RAS1_ERROR, "%s", trace.c_str());
  check.errorCode = code;
  check.trace = trace;
  return check;
}

}  // namespace

std::vector<Property> ReadProperties(int argc, char** argv, int first) {
  std::vector<Property> properties;
  for (int at = first; at < argc && argv[at] != nullptr; ++at) {
    const char* equals = std::strchr(argv[at], '=');
    if (equals == nullptr) break;
    properties.push_back(
        {Upper(std::string(argv[at], static_cast<size_t>(equals - argv[at]))), equals + 1});
  }
  return properties;
}

size_t CountProperties(const std::vector<Property>& properties) {
  size_t count = 0;
  for (const Property& property : properties) count += property.name.empty() ? 0 : 1;
  return count;
}

bool NamesEventDestination(int argc, char** argv) {
  for (int at = 0; at < argc; ++at)
    if (argv[at] != nullptr && std::strstr(argv[at], "TDST") != nullptr) return true;
  return false;
}

bool ReadInterval(const std::string& value, std::string* days, std::string* time) {
  const size_t slash = value.find('/');
  if (slash == std::string::npos || value.size() > 10) return false;
  const std::string before = value.substr(0, slash);
  const std::string after = value.substr(slash + 1);
  if (!Digits(before) || before.size() > 3) return false;
  if (after.size() != 6 || !Digits(after)) return false;
  if (std::stoi(after.substr(0, 2)) > 23 || std::stoi(after.substr(2, 2)) > 59 ||
      std::stoi(after.substr(4, 2)) > 59)
    return false;
  *days = before.empty() ? "0" : before;
  *time = after;
  return true;
}

std::optional<std::string> LocalToUtf8(const std::string& text) {
  const uint32_t codepage = ConsoleCodepage();
  if (codepage == kUtf8 || text.empty()) {
    if (text.size() > kValueLimit || !qfn::IsValidUtf8(text)) return std::nullopt;
    return text;
  }
  std::string out(kValueLimit + 1, '\0');
  int32_t consumed = 0, status = 0;
  const int32_t length =
      NLS2_TranslateString(kUtf8, out.data(), static_cast<int32_t>(out.size()), codepage,
                           text.data(), static_cast<int32_t>(text.size()), &consumed, 0, &status);
  if (length < 0 || status != 0 || static_cast<size_t>(length) > kValueLimit ||
      consumed != static_cast<int32_t>(text.size()))
    return std::nullopt;
  out.resize(static_cast<size_t>(length));
  return out;
}

PropertyCheck CheckProperties(const std::vector<Property>& properties, Editor editor,
                              const std::vector<std::string>& destinations) {
  PropertyCheck check;
  for (const Property& property : properties) {
    const std::string& name = property.name;
    const std::string& value = property.value;
    if (name == "DISTRIBUTION") {
      check.distributionGiven = true;
      check.elements.emplace_back(name, value);
      if (editor == Editor::kAlterwatch || value.find_first_not_of(" \t") != std::string::npos)
        check.distribution = value;
      continue;
    }
    check.otherProperties = true;
    if (name == "INTERVAL") {
      std::string days, time;
      if (!ReadInterval(value, &days, &time))
        return Failed(check, 16,
                      "Property value [" + value + "] must be given as XXX/XXXXXX for INTERVAL");
      Put(&check, "REEV_DAYS", days);
      Put(&check, "REEV_TIME", time);
      continue;
    }
    if (name == "RUNONSTART") {
      const std::string answer = Upper(value);
      if (answer != "YES" && answer != "NO")
        return Failed(check, 24, "Property value [" + value + "] is invalid for RUNONSTART");
      Put(&check, "AUTOSTART", answer == "YES" ? "*YES" : "*NO");
      continue;
    }
    if (name == "SITINFO") {
      std::vector<char> text(value.begin(), value.end());
      text.push_back('\0');
      std::vector<char> out(value.size() + 3 + 64, '\0');
      const int result = validateEvantra(text.data(), destinations, out.data());
      if (result != 0)
        return Failed(check, SitinfoFault(result, editor),
                      "Property value [" + value + "] is invalid for SITINFO");
      Put(&check, "SITINFO", out.data());
      continue;
    }
    std::string column;
    if (name == "DESC" || name == "DESCRIPTION")
      column = "TEXT";
    else if (name == "FORMULA")
      column = "PDT";
    else if (name == "ADVICE")
      column = "ADVISE";
    else if (name == "ACTION")
      column = "CMD";
    else
      return Failed(check, 19, "Property name [" + name + "] is invalid");
    if (column == "PDT" && value.empty())
      return Failed(check, 22, "Property value for FORMULA must be given");
    if (column == "CMD" && value.empty()) {
      Put(&check, column, "*NONE");
      continue;
    }
    const auto converted = LocalToUtf8(value);
    if (!converted)
      return Failed(check, 23,
                    "Property value of [" + name +
                        "] is longer than 2048 bytes in UTF-8 or "
                        "cannot be converted");
    Put(&check, column, *converted);
  }
  return check;
}

}  // namespace qcl::situation
