// The system variables a descriptor's [CompareSystemVar] section watches: their values
// when the component was made, and whether one changed since.
#include <algorithm>
#include <cstring>

#include "qfn/bss1.h"
#include "svcbase/log.h"
#include "svcbase/method_trace.h"
#include "svcbase/string_tokenizer.h"
#include "svccomponents/descriptor_file.h"
#include "svccomponents/env_file.h"
#include "svccomponents/service_config_object.h"

namespace svccomponents {

namespace {

// Values are read with room for this many characters; a longer one counts as unreadable.
constexpr size_t kWatchedValueRoom = 64;

// The lines of every [CompareSystemVar] section: from the header line up to the first
// empty line.
std::vector<std::string> CompareLines(const std::vector<std::string>& lines) {
  std::vector<std::string> found;
  bool inside = false;
  for (const std::string& line : lines) {
    if (inside) {
      if (line.empty()) {
        inside = false;
        continue;
      }
      found.push_back(line);
      continue;
    }
    if (SameText(line, "[CompareSystemVar]")) inside = true;
  }
  return found;
}

std::string FirstWord(const std::string& line) {
  return svcbase::CStringTokenizer(line, " ", true).NextToken();
}

bool ReadWatchedValue(const std::string& name, std::string* value) {
  const char* text = BSS1_LocateEnv(name.c_str());
  if (text == nullptr || std::strlen(text) >= kWatchedValueRoom) return false;
  *value = text;
  return true;
}

}  // namespace

bool CServiceConfigObject::ReadCompareSystemVar() {
  svcbase::MethodTrace trace("CServiceConfigObject::ReadCompareSystemVar", m_IniFilePath);
  std::vector<std::string> lines;
  if (!ReadDescriptorLines(m_IniFilePath, &lines)) {
    trace.SetExitText("false");
    return false;
  }
  for (const std::string& line : CompareLines(lines)) {
    std::string name = FirstWord(line);
    std::string value;
    if (name.empty() || !ReadWatchedValue(name, &value)) continue;
    trace.Log("watching " + name + "=" + LoggedValue(name, value));
    watchedNames_.push_back(name);
    watchedValues_.push_back(value);
  }
  trace.SetExitText("true");
  return true;
}

void CServiceConfigObject::CheckCompareSystemVar() {
  svcbase::MethodTrace trace("CServiceConfigObject::CheckCompareSystemVar");
  for (size_t i = 0; i < watchedNames_.size(); ++i) {
    std::string value;
    if (!ReadWatchedValue(watchedNames_[i], &value) || SameText(value, watchedValues_[i])) continue;
    trace.Log(watchedNames_[i] + " changed from " +
              LoggedValue(watchedNames_[i], watchedValues_[i]) + " to " +
              LoggedValue(watchedNames_[i], value));
    systemVariableChanged_ = true;
    if (std::find(mismatchNames_.begin(), mismatchNames_.end(), watchedNames_[i]) ==
        mismatchNames_.end())
      mismatchNames_.push_back(watchedNames_[i]);
  }
}

bool CServiceConfigObject::GetCompareSystemVarValues(const std::string& name,
                                                     std::vector<std::string>* values) const {
  std::vector<std::string> lines;
  if (ReadDescriptorLines(m_IniFilePath, &lines)) {
    for (const std::string& line : CompareLines(lines)) {
      if (FirstWord(line) != name) continue;
      size_t open = line.find('"');
      size_t close = open == std::string::npos ? open : line.find('"', open + 1);
      if (close == std::string::npos || close == open + 1) continue;
      values->push_back(line.substr(open + 1, close - open - 1));
    }
  }
  return !values->empty();
}

}  // namespace svccomponents
